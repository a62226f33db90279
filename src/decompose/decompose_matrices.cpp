#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "core/norms.hpp"
#include "core/touched_vector.hpp"
#include "decompose/closedness.hpp"
#include "decompose/decompose.hpp"
#include "decompose/matrix_action.hpp"
#include "decompose/overlaps.hpp"
#include "decompose/real_columns.hpp"
#include "decompose/tensor_action.hpp"
#include "decompose/unit_rules.hpp"
#include "operators/operator_kind.hpp"
#include "tensors/tensors.hpp"

namespace gorvu {

namespace {

// Matrices this sparse (non-zero entries against N d^2) are worth their structure constants, unless
// the pairs of their entries that share a position outnumber both this many per pair of matrices
// and the N d^2 coordinates that the route through d x d products holds.
constexpr std::size_t kSparseShare = 8;
constexpr std::size_t kOverlapsPerPair = 64;

using Components = std::vector<Component<SparseBasis>>;

// The matrices that are not zero, each scaled to unit norm.
SparseBasis unit_matrices(const SparseBasis& algebra) {
  SparseBasisBuilder builder(algebra.dimension());
  for (std::size_t k = 0; k < algebra.size(); ++k) {
    const std::span<const SparseEntry> entries = algebra.entries(k);
    // a matrix whose squared entries all underflow counts as zero, as for its kind
    double squares = 0.0;
    for (const SparseEntry& e : entries) squares += squared_modulus(e.value);
    if (squares == 0.0) continue;
    const double norm = norm_of(entries.size(), [&](std::size_t e) { return entries[e].value; });
    algebra.for_each_entry(k, [&](std::size_t r, const SparseEntry& e) {
      builder.add(r, e.column, Complex{e.value.real() / norm, e.value.imag() / norm});
    });
    builder.finish_matrix();
  }
  return std::move(builder).build();
}

// Whether unit matrices that are sparse enough are orthogonal, from the pairs of their entries
// that share a position: false too when those pairs would cost more than the dense route.
bool sparse_and_orthogonal(const SparseBasis& units, const Poll& poll) {
  const std::size_t n = units.size();
  const std::size_t d = units.dimension();
  if (units.nonzeros() * kSparseShare > n * d * d) return false;
  std::vector<PositionedEntry> entries;
  entries.reserve(units.nonzeros());
  for (std::size_t k = 0; k < n; ++k) {
    units.for_each_entry(k, [&](std::size_t r, const SparseEntry& e) {
      entries.push_back({r * d + e.column, static_cast<std::uint32_t>(k), e.value});
    });
  }
  const SharedPositions shared(std::move(entries));
  if (shared.pair_count() > std::max(kOverlapsPerPair * n * n, n * d * d)) return false;
  const auto overlaps = shared.overlaps(n, poll);
  return std::all_of(overlaps.begin(), overlaps.end(),
                     [](const auto& entry) { return std::abs(entry.second) <= kOrthogonal; });
}

// The real structure constants of an orthonormal basis of the kind: [B_i, B_j] for anti-Hermitian
// matrices, i [B_i, B_j] for Hermitian ones.
TensorAction structure_of(const SparseBasis& units, OperatorKind kind, const Poll& poll) {
  return tensor_action_of(units.size(), structure_tensor(units, poll), kind);
}

// sum_a c_a B_a as the builder's next matrix, built row by row in `row` (d entries) so that each
// entry adds its terms in the order of a and nothing of size d^2 is formed; entries of modulus at
// most `rounding` are dropped.
void add_combination(const SparseBasis& units, const double* c, double rounding,
                     SparseBasisBuilder& builder, TouchedVector& row) {
  std::vector<std::size_t> terms;  // the a with c_a != 0, ascending
  for (std::size_t a = 0; a < units.size(); ++a) {
    if (c[a] != 0.0) terms.push_back(a);
  }
  std::vector<std::size_t> columns;
  for (std::size_t r = 0; r < units.dimension(); ++r) {
    for (const std::size_t a : terms) {
      for (const SparseEntry& e : units.row(a, r)) row.add(e.column, scaled(e.value, c[a]));
    }
    columns.assign(row.touched().begin(), row.touched().end());
    std::sort(columns.begin(), columns.end());
    for (const std::size_t column : columns) builder.add(r, column, row[column]);
    row.clear();
  }
  builder.finish_matrix(rounding);
}

// The squared norm of [h, B_j] - sum_k c_k B_k for the `terms` (k, c_k), row by row in `row`
// (d entries): (hB)[q] = sum_r h[q][r] B[r] and (Bh)[q] = sum_c B[q][c] h[c].
double squared_norm_of_bracket(const SparseBasis& h, const SparseBasis& units, std::size_t j,
                               std::span<const std::pair<std::size_t, Complex>> terms,
                               TouchedVector& row) {
  double whole = 0.0;
  for (std::size_t q = 0; q < units.dimension(); ++q) {
    for (const SparseEntry& e : h.row(0, q)) {
      for (const SparseEntry& f : units.row(j, e.column))
        row.add(f.column, multiply(e.value, f.value));
    }
    for (const SparseEntry& e : units.row(j, q)) {
      for (const SparseEntry& f : h.row(0, e.column))
        row.add(f.column, negated(multiply(e.value, f.value)));
    }
    for (const auto& [k, c] : terms) {
      for (const SparseEntry& e : units.row(k, q)) row.add(e.column, negated(multiply(c, e.value)));
    }
    for (const std::size_t c : row.touched()) whole += squared_modulus(row[c]);
    row.clear();
  }
  return whole;
}

// The constants see only what lies in the span: for a generic unit h, the norm of each
// [h, B_j] from the matrices against the norm of its coordinates g, the column j of ad_h. These
// read sum_k g_k B_k as [h, B_j] for anti-Hermitian matrices and as i [h, B_j] for Hermitian
// ones, so the residual takes away sum_k g_k B_k, or -i times it. Nothing of size d^2 is formed.
void require_closed(const SparseBasis& units, const TensorAction& action, OperatorKind kind,
                    const Poll& poll) {
  const std::size_t n = units.size();
  const std::vector<double> x = generic_unit(n);
  std::vector<double> ad;
  action.adjoint(x, ad, poll);
  TouchedVector row(units.dimension());
  SparseBasisBuilder generic(units.dimension());
  add_combination(units, x.data(), 0.0, generic, row);
  const SparseBasis h = std::move(generic).build();
  const auto whole = [&](std::size_t j) {
    poll();
    return squared_norm_of_bracket(h, units, j, {}, row);
  };
  const auto inside = [&](std::size_t j) {
    const double* column = ad.data() + j * n;
    return dot(column, column, n);
  };
  const auto residual = [&](std::size_t j) {
    const double* g = ad.data() + j * n;
    std::vector<std::pair<std::size_t, Complex>> terms;
    for (std::size_t k = 0; k < n; ++k) {
      if (g[k] == 0.0) continue;
      terms.push_back(
          {k, kind == OperatorKind::Hermitian ? Complex{0.0, -g[k]} : Complex{g[k], 0.0}});
    }
    return std::sqrt(squared_norm_of_bracket(h, units, j, terms, row));
  };
  require_brackets_inside(n, {whole, inside, residual});
}

// The combinations for the columns of `coordinates`, over unit matrices of the input's kind,
// rounding left where a unit-norm basis matrix is zero dropped.
SparseBasis combinations(const SparseBasis& units, const RealColumns& coordinates) {
  SparseBasisBuilder builder(units.dimension());
  TouchedVector row(units.dimension());
  for (std::size_t p = 0; p < coordinates.cols; ++p) {
    add_combination(units, coordinates.column(p), kRoundingEntry, builder, row);
  }
  return std::move(builder).build();
}

// The same from dense matrices: entries of a unit-norm matrix at most kRoundingEntry are left out
// as rounding, so that a sparse part comes back sparse.
SparseBasis sparse_parts(const std::vector<ComplexMatrix>& matrices, std::size_t d) {
  SparseBasisBuilder builder(d);
  for (const ComplexMatrix& matrix : matrices) {
    for (std::size_t r = 0; r < d; ++r) {
      for (std::size_t c = 0; c < d; ++c) builder.add(r, c, matrix(r, c));
    }
    builder.finish_matrix(kRoundingEntry);
  }
  return std::move(builder).build();
}

template <typename Matrices>
Components with_matrices(std::vector<Component<std::vector<double>>> parts, std::size_t n,
                         Matrices matrices) {
  Components result;
  for (Component<std::vector<double>>& part : parts) {
    RealColumns coordinates(n, part.dim);
    coordinates.values = std::move(part.basis);
    result.push_back({std::move(part.type), part.dim, part.rank, matrices(coordinates)});
  }
  return result;
}

}  // namespace

Components decompose(const SparseBasis& algebra, const Poll& poll) {
  const OperatorKind kind = kind_of_all(algebra, "algebra", "the algebra mixes");
  if (kind == OperatorKind::Zero) return {};
  const blas::ThreadScope scope;
  const SparseBasis units = unit_matrices(algebra);
  if (sparse_and_orthogonal(units, poll)) {
    // an orthonormal sparse basis: its structure constants are cheap and few
    const TensorAction action = structure_of(units, kind, poll);
    require_closed(units, action, kind, poll);
    // basis matrices that commute are tried first as a Cartan subalgebra: for single Pauli or
    // clock-and-shift products, the parts then come out as short sums of the basis
    return with_matrices(decompose(action, scope, poll, action.commuting_elements()),
                         action.dimension(),
                         [&](const RealColumns& c) { return combinations(units, c); });
  }
  const MatrixAction action(units, kind, scope, poll);
  return with_matrices(
      decompose(action, scope, poll), action.dimension(),
      [&](const RealColumns& c) { return sparse_parts(action.matrices(c), units.dimension()); });
}

}  // namespace gorvu
