#include <cmath>

#include "generators/generators.hpp"

namespace gorvu {

namespace {

// Entry-wise scalar * x, in place.
void scale_in_place(ComplexMatrix& matrix, Complex scalar) {
  for (Complex& entry : matrix.values()) entry = multiply(scalar, entry);
}

// The generalized Gell-Mann matrix lambda(j, k) in dimension d, indices counted from 1.
ComplexMatrix gellmann_matrix(std::uint64_t j, std::uint64_t k, std::uint64_t d) {
  ComplexMatrix lambda(d, d);
  if (j > k) {
    lambda.at(j - 1, k - 1) = Complex{1.0, 0.0};
    lambda.at(k - 1, j - 1) = Complex{1.0, 0.0};
  } else if (j < k) {
    // -i is the negated imaginary unit, real part -0.0: times i it gives the 1 with imaginary part
    // -0.0 that test_gellmann_2_exact pins
    lambda.at(j - 1, k - 1) = Complex{-0.0, -1.0};
    lambda.at(k - 1, j - 1) = Complex{0.0, 1.0};
  } else {
    const double x = static_cast<double>(j);
    for (std::uint64_t n = 1; n <= j; ++n) lambda.at(n - 1, n - 1) = Complex{1.0, 0.0};
    lambda.at(j, j) = Complex{-x, 0.0};
    scale_in_place(lambda, Complex{std::sqrt(2.0 / ((1.0 + x) * x)), 0.0});
  }
  return lambda;
}

}  // namespace

Basis gen_gellmann(std::uint64_t d, const Poll& poll) {
  if (d <= 1) return {};
  std::uint64_t count = 0;
  if (!checked_multiply(d, d, count)) fail(kCapacityOverflow);
  require_capacity(count, sizeof(ComplexMatrix));
  require_memory({count - 1, count}, sizeof(Complex));

  Basis basis;
  basis.reserve(count);
  for (std::uint64_t j = 1; j <= d; ++j) {
    for (std::uint64_t k = 1; k <= d; ++k) {
      if (j == d && k == d) break;
      poll();
      ComplexMatrix matrix = gellmann_matrix(j, k, d);
      scale_in_place(matrix, Complex{0.0, 1.0});
      basis.push_back(std::move(matrix));
    }
  }
  return basis;
}

}  // namespace gorvu
