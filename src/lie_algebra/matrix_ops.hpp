#pragma once

#include <string>

#include "common/matrix.hpp"

namespace gorvu {

std::string shape_text(std::size_t rows, std::size_t cols);

// Plain product: entry (r, c) is the sum over t = 0, 1, ... of left(r, t) * right(t, c), added in
// that order starting from zero. Fails when the inner dimensions differ.
ComplexMatrix matmul(const ComplexMatrix& left, const ComplexMatrix& right);

// Entry-wise left + right and left - right, where `right` is stretched to the shape of `left` along
// axes of length one. Fails when it cannot be stretched.
ComplexMatrix broadcast_add(const ComplexMatrix& left, const ComplexMatrix& right);
ComplexMatrix broadcast_subtract(const ComplexMatrix& left, const ComplexMatrix& right);

// Fails unless a matrix of shape `from` can be stretched to shape `to`.
void require_broadcastable(std::size_t from_rows, std::size_t from_cols, std::size_t to_rows,
                           std::size_t to_cols);

// Multiplies every entry x in place by `scalar` as scalar * x.
void scale_in_place(ComplexMatrix& matrix, Complex scalar);

}  // namespace gorvu
