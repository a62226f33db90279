/*
 * Validates a list of matrices before pairwise products are expanded, and chooses between two
 * routes. A list of equal square matrices is converted to sparse form and handed to the pair
 * expansion. Other lists go through a dense walk that sends nothing to the sink and serves only to
 * raise the error of the first pair that fails.
 */
#include "tables/basis_checks.hpp"

#include <algorithm>
#include <string>

#include "core/dense_ops.hpp"

namespace gorvu {

std::optional<SparseBasis> checked_square_basis(const Basis& basis) {
  if (basis.empty()) fail(index_out_of_bounds_message(0, 0));
  const std::size_t d = basis[0].rows();
  const std::size_t m = ComplexMatrix::checked_size(d, d);
  for (std::size_t k = 0; k < basis.size(); ++k) {
    const ComplexMatrix& matrix = basis[k];
    if (!matrix.is_row_major() && matrix.size() != 0) {
      fail(absent_value_message("basis matrix " + std::to_string(k) +
                                " is not held in row-major contiguous storage"));
    }
    // The scans below read m entries through data(), so each matrix must hold at least that many.
    // A 1 x 4 matrix passes here when d = 2 and is turned away only by the square test.
    if (matrix.size() < m) fail("shape error: out of bounds indexing");
  }
  // A separate loop, so a storage or size error in a later matrix is reported before a non-finite
  // value in an earlier one.
  for (std::size_t k = 0; k < basis.size(); ++k) {
    const Complex* values = basis[k].data();
    if (!std::all_of(values, values + m, is_finite)) {
      fail("basis matrix " + std::to_string(k) + " holds a non-finite value (NaN or infinity)");
    }
  }
  const bool square = d > 0 && std::all_of(basis.begin(), basis.end(), [d](const auto& matrix) {
                        return matrix.rows() == d && matrix.cols() == d;
                      });
  if (!square) return std::nullopt;
  SparseBasisBuilder builder(d);
  for (const ComplexMatrix& matrix : basis) {
    for (std::size_t p = 0; p < m; ++p) {
      // Row-major position to row and column: with d = 3, p = 5 is row 1, column 2.
      if (matrix.data()[p] != Complex{0.0, 0.0}) builder.add(p / d, p % d, matrix.data()[p]);
    }
    builder.finish_matrix();
  }
  return std::move(builder).build();
}

void expand_checked_pairs(const Basis& basis, PairProduct kind, const Poll& poll,
                          const PairSink& sink) {
  if (const std::optional<SparseBasis> square = checked_square_basis(basis)) {
    expand_pair_products(*square, kind, poll, sink);
  } else {
    walk_unequal_shapes(basis, kind);
  }
}

// The basis must be non-empty, which checked_square_basis has established by the time
// expand_checked_pairs calls this.
void walk_unequal_shapes(const Basis& basis, PairProduct kind) {
  const std::size_t d = basis[0].rows();
  const bool commutator = kind == PairProduct::Commutator;
  ComplexMatrix identity(d, d);
  for (std::size_t r = 0; r < d; ++r) identity(r, r) = identity_share(d);
  for (std::size_t i = 0; i < basis.size(); ++i) {
    for (std::size_t j = 0; j < basis.size(); ++j) {
      if (commutator && i == j) continue;
      // The order of these steps decides which error surfaces when several would fail.
      const ComplexMatrix p = matmul(basis[i], basis[j]);
      const ComplexMatrix q = matmul(basis[j], basis[i]);
      ComplexMatrix target = commutator ? broadcast_subtract(p, q) : broadcast_add(p, q);
      // The identity share is taken off only the anticommutator of an element with itself.
      if (!commutator && i == j) target = broadcast_subtract(target, identity);
      require_finite_target(kind, i, j, target.values());
      if (target.size() != d * d) fail("shape error: incompatible shapes");
    }
  }
}

}  // namespace gorvu
