/*
 * Represents a space of operators by an orthonormal basis of real coordinate columns and computes
 * brackets i [X, V] in it through dense matrix products. The constructor turns the sparse input
 * into the columns of `basis_`, on which the later methods rely being orthonormal. A bracket
 * starts from basis coordinates, is lifted to the full real coordinates, expanded to complex d x d
 * matrices and multiplied. Its Hermitian result is read back into real coordinates and projected
 * on the basis by its transpose. Work runs in blocks, with a poll before each.
 */
#include "decompose/matrix_action.hpp"

#include <algorithm>
#include <cmath>

#include "core/memory.hpp"
#include "decompose/unit_rules.hpp"

namespace gorvu {

namespace {

using blas::Op;

// Values held in the d x d working matrices of one block of brackets.
constexpr std::size_t kBlockValues = std::size_t{1} << 18;

// How many d x d matrices one block holds, at least one even when a single matrix exceeds the
// budget: 4096 slots give 262144 / 4096 = 64, and 2^20 slots give 0, raised to 1.
std::size_t block_size(std::size_t slots) { return std::max<std::size_t>(1, kBlockValues / slots); }

}  // namespace

MatrixAction::MatrixAction(const SparseBasis& matrices, OperatorKind kind,
                           const blas::ThreadScope& scope, const Poll& poll)
    : scope_(scope), kind_(kind), space_(matrices.dimension()) {
  const std::size_t slots = space_.size();
  RealColumns columns(slots, 0);
  std::vector<double> column(slots);
  for (std::size_t k = 0; k < matrices.size(); ++k) {
    std::fill(column.begin(), column.end(), 0.0);
    matrices.for_each_entry(k, [&](std::size_t r, const SparseEntry& e) {
      space_.from_matrix_entry(r, e.column, hermitian_form(kind, e.value),
                               [&](std::size_t slot, double v) { column[slot] += v; });
    });
    const double norm = std::sqrt(dot(column.data(), column.data(), slots));
    // A zero matrix adds nothing to the span and can't be scaled to unit norm.
    if (norm == 0.0) continue;
    for (double& v : column) v /= norm;
    // Asked before the append, for the size the columns will have with this one added.
    require_memory((columns.cols + 1) * slots, sizeof(double));
    columns.append(column.data());
  }
  poll();
  // The columns have unit norm, so the diagonal is 1 up to rounding and the other entries are
  // cosines between inputs.
  const RealColumns gram = product(scope_, Op::Transpose, columns, Op::None, columns);
  std::optional<RealColumns> change =
      orthonormalising_change(scope_, gram, kOrthogonal, kDependent);
  // Without a change of basis the unit columns themselves serve as the basis.
  if (!change) {
    basis_ = std::move(columns);
    return;
  }
  poll();
  basis_ = product(scope_, Op::None, columns, Op::None, *change);
}

void MatrixAction::to_matrix(const double* coordinates, Complex* matrix) const {
  const std::size_t d = space_.dimension();
  // The entries below are accumulated and callers reuse their buffers, so old values must go
  // first.
  std::fill(matrix, matrix + d * d, Complex{0.0, 0.0});
  for (std::size_t slot = 0; slot < space_.size(); ++slot) {
    if (coordinates[slot] == 0.0) continue;
    space_.to_matrix_entries(slot, coordinates[slot], [&](std::size_t r, std::size_t c, Complex z) {
      matrix[r + d * c] = add(matrix[r + d * c], z);
    });
  }
}

// Reads i [X, V] from the single product P = X V. For Hermitian X and V, V X = P^H, so the bracket
// is i (P - P^H), which is Hermitian and fixed by its entries with r <= c.
void MatrixAction::bracket_coordinates(const Complex* product, double* coordinates) const {
  const std::size_t d = space_.dimension();
  for (std::size_t c = 0; c < d; ++c) {
    for (std::size_t r = 0; r <= c; ++r) {
      const Complex a = subtract(product[r + d * c], conjugate(product[c + d * r]));
      // i (a + ib) = -b + ia. A diagonal entry P(r, r) = i gives a = 2i and hence the real value
      // -2. Slots are assigned, not added to, so coordinates left from an earlier block are
      // overwritten.
      space_.from_matrix_entry(r, c, Complex{-a.imag(), a.real()},
                               [&](std::size_t slot, double v) { coordinates[slot] = v; });
    }
  }
}

// Takes k columns of basis coordinates to the full coordinates, one row per slot.
RealColumns MatrixAction::lift(const double* coordinates, std::size_t k) const {
  RealColumns v(dimension(), k);
  std::copy(coordinates, coordinates + dimension() * k, v.values.begin());
  return product(scope_, Op::None, basis_, Op::None, v);
}

// Writes the basis coordinates of i [X, V_p] to column p of `into` and returns the largest norm of
// a part outside the span. `v` holds full coordinates, not basis ones.
double MatrixAction::project_brackets(const std::vector<Complex>& x, const double* v, std::size_t k,
                                      double* into, const Poll& poll) const {
  const std::size_t d = space_.dimension();
  const std::size_t slots = space_.size();
  const std::size_t n = dimension();
  const std::size_t block = std::min(k, block_size(slots));
  std::vector<Complex> right(block * slots);
  std::vector<Complex> products(block * slots);
  RealColumns coordinates(slots, block);
  double outside = 0.0;
  for (std::size_t first = 0; first < k; first += block) {
    poll();
    const std::size_t count = std::min(block, k - first);
    for (std::size_t p = 0; p < count; ++p) {
      // Matrices lie side by side, so `right` reads as one d x (d count) matrix.
      to_matrix(v + (first + p) * slots, right.data() + p * slots);
    }
    // X [V_1 ... V_count] in one product; V X = (X V)^H for Hermitian X and V
    blas::gemm(scope_, Op::None, Op::None, d, d * count, d, x.data(), d, right.data(), d,
               products.data(), d);
    for (std::size_t p = 0; p < count; ++p) {
      bracket_coordinates(products.data() + p * slots, coordinates.column(p));
    }
    double* out = into + first * n;
    blas::dgemm(scope_, Op::Transpose, Op::None, n, count, slots, 1.0, basis_.values.data(), slots,
                coordinates.values.data(), slots, 0.0, out, n);
    for (std::size_t p = 0; p < count; ++p) {
      // With an orthonormal basis the squared norm splits into inside and outside parts: 1 and
      // 0.64 leave sqrt(0.36) = 0.6. Rounding can make the difference slightly negative, hence the
      // clamp at 0.
      const double whole = dot(coordinates.column(p), coordinates.column(p), slots);
      const double inside = dot(out + p * n, out + p * n, n);
      outside = std::max(outside, std::sqrt(std::max(0.0, whole - inside)));
    }
  }
  return outside;
}

double MatrixAction::adjoint(const std::vector<double>& x, std::vector<double>& matrix,
                             const Poll& poll) const {
  const std::size_t n = dimension();
  std::vector<Complex> left(space_.size());
  to_matrix(lift(x.data(), 1).values.data(), left.data());
  matrix.assign(n * n, 0.0);
  // The basis columns are already full coordinates and need no lift. Column j of the result holds
  // the coordinates of i [X, B_j].
  return project_brackets(left, basis_.values.data(), n, matrix.data(), poll);
}

std::vector<double> MatrixAction::brackets(const BracketPairs& pairs, const Poll& poll) const {
  const std::size_t k = pairs.count;
  // Pairs with differing left factors can't share one wide product.
  if (!pairs.shared_left) return brackets_of_columns(pairs.left, pairs.right, k, poll);
  // one left matrix: all k brackets in blocks of one product each
  std::vector<Complex> left(space_.size());
  to_matrix(lift(pairs.left, 1).values.data(), left.data());
  std::vector<double> result(dimension() * k);
  const RealColumns right = lift(pairs.right, k);
  project_brackets(left, right.values.data(), k, result.data(), poll);
  return result;
}

std::vector<double> MatrixAction::brackets_of_columns(const double* u, const double* w,
                                                      std::size_t k, const Poll& poll) const {
  const std::size_t d = space_.dimension();
  const std::size_t slots = space_.size();
  const std::size_t n = dimension();
  std::vector<double> result(n * k);
  const std::size_t block = std::min(k, block_size(slots));
  std::vector<Complex> left(slots);
  std::vector<Complex> right(slots);
  std::vector<Complex> product_matrix(slots);
  RealColumns coordinates(slots, block);
  for (std::size_t first = 0; first < k; first += block) {
    poll();
    const std::size_t count = std::min(block, k - first);
    // Lifted block by block, so that only `count` columns of each side are held in full
    // coordinates.
    const RealColumns us = lift(u + first * n, count);
    const RealColumns ws = lift(w + first * n, count);
    for (std::size_t p = 0; p < count; ++p) {
      to_matrix(us.column(p), left.data());
      to_matrix(ws.column(p), right.data());
      blas::gemm(scope_, Op::None, Op::None, d, d, d, left.data(), d, right.data(), d,
                 product_matrix.data(), d);
      bracket_coordinates(product_matrix.data(), coordinates.column(p));
    }
    // The last block may be shorter; only its first `count` columns are read, not those left from
    // the block before.
    blas::dgemm(scope_, Op::Transpose, Op::None, n, count, slots, 1.0, basis_.values.data(), slots,
                coordinates.values.data(), slots, 0.0, result.data() + first * n, n);
  }
  return result;
}

std::vector<ComplexMatrix> MatrixAction::matrices(const RealColumns& coordinates) const {
  const std::size_t d = space_.dimension();
  const RealColumns lifted = lift(coordinates.values.data(), coordinates.cols);
  std::vector<ComplexMatrix> result;
  std::vector<Complex> entries(space_.size());
  for (std::size_t p = 0; p < coordinates.cols; ++p) {
    to_matrix(lifted.column(p), entries.data());
    ComplexMatrix matrix(d, d);
    for (std::size_t r = 0; r < d; ++r) {
      // `entries` is stored by columns, and `operator_form` takes each entry from Hermitian form
      // back to the input's kind.
      for (std::size_t c = 0; c < d; ++c) matrix(r, c) = operator_form(kind_, entries[r + d * c]);
    }
    result.push_back(std::move(matrix));
  }
  return result;
}

}  // namespace gorvu
