#pragma once

#include <complex>

namespace gorvu {

using Complex = std::complex<double>;

// Complex arithmetic written out operation by operation. Results must be reproducible bit for bit,
// so nothing is left to the library's operator* (which takes special paths for NaN and infinity)
// and the build forbids contraction into fused multiply-add.
inline Complex multiply(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

inline Complex add(Complex a, Complex b) { return {a.real() + b.real(), a.imag() + b.imag()}; }

inline Complex subtract(Complex a, Complex b) { return {a.real() - b.real(), a.imag() - b.imag()}; }

inline bool is_finite(Complex z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

}  // namespace gorvu
