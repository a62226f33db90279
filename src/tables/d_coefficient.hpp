#pragma once

#include "core/complex.hpp"

namespace gorvu {

// A d-coefficient is x / (2 + 0i) for the expansion coefficient x, by the complex quotient
// ((a c + b e) + (b c - a e) i) / (c^2 + e^2) with c = 2, e = 0. For the finite x that reach it
// this is exactly half of each part, as test_d_coefficient_examples checks for {(0, 0, 0): 0.5}.
inline Complex d_coefficient(Complex x) {
  const double a = x.real();
  const double b = x.imag();
  return {(2.0 * a + 0.0 * b) * 0.25, (2.0 * b - 0.0 * a) * 0.25};
}

}  // namespace gorvu
