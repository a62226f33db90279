#pragma once

#include "core/matrix.hpp"

namespace gorvu {

// The plain product: entry (r, c) is the sum over t = 0, 1, ... of left(r, t) * right(t, c), added
// in that order starting from zero. Fails when the inner dimensions differ.
ComplexMatrix matmul(const ComplexMatrix& left, const ComplexMatrix& right);

// Fails unless a matrix of shape `from` can be stretched to shape `to` along its axes of length 1.
void require_broadcastable(std::size_t from_rows, std::size_t from_cols, std::size_t to_rows,
                           std::size_t to_cols);

// Entry-wise left + right and left - right, `right` stretched to the shape of `left`.
ComplexMatrix broadcast_add(const ComplexMatrix& left, const ComplexMatrix& right);
ComplexMatrix broadcast_subtract(const ComplexMatrix& left, const ComplexMatrix& right);

}  // namespace gorvu
