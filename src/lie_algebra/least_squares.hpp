#pragma once

#include <vector>

#include "common/matrix.hpp"

namespace gorvu {

using CoefficientVector = std::vector<Complex>;

// The d^2 x N system matrix whose column k is basis matrix k read row by row. Every basis matrix
// must be held row-major, hold at least d * d entries and hold only finite values: LAPACK must
// never see NaN or infinity.
ComplexMatrix stack_basis(const Basis& basis, std::size_t d);

// Singular values at most this times the largest count as zero for an m x n system: LAPACK's
// relative machine precision times the larger dimension. The machine precision alone lets the
// rounding noise of a linearly dependent basis decide its rank, and the coefficients then carry
// that noise amplified; this bound covers the rounding of the decomposition itself.
double rank_tolerance(std::size_t m, std::size_t n);

// Minimum-norm least-squares coefficients of `target` against the columns of `system`.
CoefficientVector expand_in_basis(const ComplexMatrix& system, const ComplexMatrix& target);

// Both parts at most 1e-8 in magnitude; NaN is never negligible.
bool is_negligible(Complex z);

}  // namespace gorvu
