#include <algorithm>
#include <cmath>

#include "closure/operator_kind.hpp"
#include "core/norms.hpp"
#include "decompose/decompose.hpp"
#include "decompose/matrix_action.hpp"
#include "decompose/overlaps.hpp"
#include "decompose/root_spaces.hpp"
#include "decompose/tensor_action.hpp"
#include "tensors/tensors.hpp"

namespace gorvu {

namespace {

// Unit-norm matrices whose inner products are at most this are an orthogonal basis.
constexpr double kOrthogonal = 1e-13;
// An entry of a unit-norm basis matrix this small is rounding.
constexpr double kRoundingEntry = 1e-14;
// Matrices this sparse (non-zero entries against N d^2), with at most this many overlapping
// entry pairs per pair of matrices, are worth their structure constants.
constexpr std::size_t kSparseShare = 8;
constexpr std::size_t kOverlapsPerPair = 64;

using Components = std::vector<Component<std::vector<ComplexMatrix>>>;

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
  if (shared.pair_count() > kOverlapsPerPair * n * n) return false;
  const auto overlaps = shared.overlaps(n, poll);
  return std::all_of(overlaps.begin(), overlaps.end(),
                     [](const auto& entry) { return std::abs(entry.second) <= kOrthogonal; });
}

// The real structure constants of an orthonormal basis of the kind: [B_i, B_j] for anti-Hermitian
// matrices, i [B_i, B_j] for Hermitian ones.
TensorAction structure_of(const SparseBasis& units, OperatorKind kind, const Poll& poll) {
  return tensor_action_of(units.size(), structure_tensor(units, poll), kind);
}

// The constants see only what lies in the span: for a generic unit h, the norm of each
// [h, B_j] from the matrices against the norm of its coordinates.
void require_closed(const SparseBasis& units, const TensorAction& action, const Poll& poll) {
  const std::size_t n = units.size();
  const std::size_t d = units.dimension();
  const std::vector<double> x = NormalNumbers(0xBB67AE8584CAA73BULL).unit_vector(n);
  std::vector<double> ad;
  action.adjoint(x, ad, poll);
  std::vector<Complex> h(d * d);  // row-major
  for (std::size_t a = 0; a < n; ++a) {
    units.for_each_entry(a, [&](std::size_t r, const SparseEntry& e) {
      h[r * d + e.column] = add(h[r * d + e.column], scaled(e.value, x[a]));
    });
  }
  std::vector<Complex> bracket(d * d);
  double outside = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    poll();
    std::fill(bracket.begin(), bracket.end(), Complex{0.0, 0.0});
    units.for_each_entry(j, [&](std::size_t r, const SparseEntry& e) {
      for (std::size_t q = 0; q < d; ++q) {
        // (h B)[q][c] += h[q][r] b_rc and (B h)[r][q] -= b_rc h[c][q]
        bracket[q * d + e.column] = add(bracket[q * d + e.column], multiply(h[q * d + r], e.value));
        bracket[r * d + q] = subtract(bracket[r * d + q], multiply(e.value, h[e.column * d + q]));
      }
    });
    double whole = 0.0;
    for (const Complex& z : bracket) whole += squared_modulus(z);
    const double* column = ad.data() + j * n;
    outside = std::max(outside, std::sqrt(std::max(0.0, whole - dot(column, column, n))));
  }
  require_inside(outside);
}

// sum_a c_a B_a for the columns c of `coordinates`, over unit matrices of the input's kind.
std::vector<ComplexMatrix> combinations(const SparseBasis& units, const RealColumns& coordinates) {
  const std::size_t d = units.dimension();
  std::vector<ComplexMatrix> result;
  for (std::size_t p = 0; p < coordinates.cols; ++p) {
    ComplexMatrix matrix(d, d);
    const double* c = coordinates.column(p);
    for (std::size_t a = 0; a < units.size(); ++a) {
      if (c[a] == 0.0) continue;
      units.for_each_entry(a, [&](std::size_t r, const SparseEntry& e) {
        matrix(r, e.column) = add(matrix(r, e.column), scaled(e.value, c[a]));
      });
    }
    result.push_back(std::move(matrix));
  }
  return result;
}

// Rounding left where a unit-norm basis matrix is zero becomes zero.
void drop_rounding(std::vector<ComplexMatrix>& matrices) {
  for (ComplexMatrix& matrix : matrices) {
    for (Complex& z : matrix.values()) {
      if (squared_modulus(z) <= kRoundingEntry * kRoundingEntry) z = Complex{0.0, 0.0};
    }
  }
}

template <typename Matrices>
Components with_matrices(std::vector<Component<std::vector<double>>> parts, std::size_t n,
                         Matrices matrices) {
  Components result;
  for (Component<std::vector<double>>& part : parts) {
    RealColumns coordinates(n, part.dim);
    coordinates.values = std::move(part.basis);
    std::vector<ComplexMatrix> basis = matrices(coordinates);
    drop_rounding(basis);
    result.push_back({std::move(part.type), part.dim, part.rank, std::move(basis)});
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
    require_closed(units, action, poll);
    return with_matrices(decompose(action, scope, poll), action.dimension(),
                         [&](const RealColumns& c) { return combinations(units, c); });
  }
  const MatrixAction action(units, kind, scope, poll);
  return with_matrices(decompose(action, scope, poll), action.dimension(),
                       [&](const RealColumns& c) { return action.matrices(c); });
}

}  // namespace gorvu
