#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/complex.hpp"

namespace gorvu {

// A power of two that brings `largest` (the largest part of some values, >= 0) near 1, and 1 for 0.
// Multiplying by it is exact, so squares of the scaled values neither overflow nor vanish at any
// scale; a subnormal `largest` gets the largest power of two there is, and its square is still
// normal.
inline double unit_scale_of_largest(double largest) {
  if (largest == 0.0) return 1.0;
  return std::ldexp(1.0,
                    std::min(-std::ilogb(largest), std::numeric_limits<double>::max_exponent - 1));
}

// sqrt of the sum of squared moduli of value(0) ... value(count - 1), without overflow or
// underflow for any finite values: the plain sum when it is safely representable, else the same
// sum scaled by a power of two near the largest part.
template <typename Value>
double norm_of(std::size_t count, Value value) {
  double sum = 0.0;
  for (std::size_t e = 0; e < count; ++e) sum += squared_modulus(value(e));
  if (std::isfinite(sum) && sum > 1e-280) return std::sqrt(sum);
  double scale = 0.0;
  for (std::size_t e = 0; e < count; ++e) {
    scale = std::max({scale, std::abs(value(e).real()), std::abs(value(e).imag())});
  }
  if (scale == 0.0) return 0.0;
  // a power of two: 1 / scale would overflow for a subnormal scale
  const double factor = unit_scale_of_largest(scale);
  sum = 0.0;
  for (std::size_t e = 0; e < count; ++e) sum += squared_modulus(scaled(value(e), factor));
  return std::sqrt(sum) / factor;
}

// a / b for b != 0, as a * conj(b) / |b|^2.
inline Complex divide(Complex a, Complex b) {
  return scaled(multiply(a, conjugate(b)), 1.0 / squared_modulus(b));
}

}  // namespace gorvu
