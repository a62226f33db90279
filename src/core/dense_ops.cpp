/*
 * Multiplies matrices and combines them entry by entry with stretching. Shapes are checked before
 * a result is allocated, and a mismatch fails with both shapes in the text. Sums and products go
 * through the written-out complex operations, and both broadcast functions share one template that
 * differs just in the operation passed in.
 */
#include "core/dense_ops.hpp"

namespace gorvu {

ComplexMatrix matmul(const ComplexMatrix& left, const ComplexMatrix& right) {
  if (left.cols() != right.rows()) {
    fail("shapes " + shape_text(left.rows(), left.cols()) + " and " +
         shape_text(right.rows(), right.cols()) + " are not compatible for matrix multiplication");
  }
  ComplexMatrix product(left.rows(), right.cols());
  for (std::size_t r = 0; r < left.rows(); ++r) {
    for (std::size_t c = 0; c < right.cols(); ++c) {
      Complex sum{0.0, 0.0};
      // The order of t is part of the result, since floating-point addition is not associative;
      // reordering the loops or splitting the sum could change the last bits. With an inner
      // dimension of 0 the entry stays zero.
      for (std::size_t t = 0; t < left.cols(); ++t)
        sum = add(sum, multiply(left(r, t), right(t, c)));
      product(r, c) = sum;
    }
  }
  return product;
}

void require_broadcastable(std::size_t from_rows, std::size_t from_cols, std::size_t to_rows,
                           std::size_t to_cols) {
  const bool rows_fit = from_rows == to_rows || from_rows == 1;
  const bool cols_fit = from_cols == to_cols || from_cols == 1;
  if (!rows_fit || !cols_fit) {
    fail("could not broadcast array from shape " + shape_text(from_rows, from_cols) +
         " into shape " + shape_text(to_rows, to_cols));
  }
}

namespace {

template <typename Combine>
ComplexMatrix broadcast_combine(const ComplexMatrix& left, const ComplexMatrix& right,
                                Combine combine) {
  require_broadcastable(right.rows(), right.cols(), left.rows(), left.cols());
  ComplexMatrix result(left.rows(), left.cols());
  // A stretched axis has length 1 in the right matrix, so its index is pinned to 0: a 1 x 3 right
  // matrix against a 2 x 3 left one gives its row 0 to both rows.
  const bool stretch_rows = right.rows() != left.rows();
  const bool stretch_cols = right.cols() != left.cols();
  for (std::size_t r = 0; r < left.rows(); ++r) {
    for (std::size_t c = 0; c < left.cols(); ++c) {
      result(r, c) = combine(left(r, c), right(stretch_rows ? 0 : r, stretch_cols ? 0 : c));
    }
  }
  return result;
}

}  // namespace

ComplexMatrix broadcast_add(const ComplexMatrix& left, const ComplexMatrix& right) {
  return broadcast_combine(left, right, add);
}

ComplexMatrix broadcast_subtract(const ComplexMatrix& left, const ComplexMatrix& right) {
  return broadcast_combine(left, right, subtract);
}

}  // namespace gorvu
