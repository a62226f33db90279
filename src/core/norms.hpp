#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/complex.hpp"

namespace gorvu {

// sqrt of the sum of squared moduli of value(0) ... value(count - 1), without overflow or
// underflow for any finite values: the plain sum when it is safely representable, else the same
// sum scaled by the largest part.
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
  sum = 0.0;
  for (std::size_t e = 0; e < count; ++e) sum += squared_modulus(scaled(value(e), 1.0 / scale));
  return scale * std::sqrt(sum);
}

// a / b for b != 0, as a * conj(b) / |b|^2.
inline Complex divide(Complex a, Complex b) {
  return scaled(multiply(a, conjugate(b)), 1.0 / squared_modulus(b));
}

}  // namespace gorvu
