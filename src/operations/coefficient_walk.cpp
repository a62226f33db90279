/*
 * Chooses between borrowing the matrix's storage and filling a private copy.
 */
#include "operations/coefficient_walk.hpp"

namespace gorvu {

RowMajorCoefficients::RowMajorCoefficients(const ComplexMatrix& coefficients) {
  if (coefficients.is_row_major()) {
    // Borrowed, so the matrix must outlive this object with its storage unmoved.
    values_ = coefficients.data();
    return;
  }
  copy_.reserve(coefficients.size());
  for_each_coefficient(coefficients, [&](std::uint64_t, Complex value) { copy_.push_back(value); });
  values_ = copy_.data();
}

}  // namespace gorvu
