#pragma once

#include <cmath>
#include <complex>

namespace gorvu {

using Complex = std::complex<double>;

// Complex arithmetic written out operation by operation: (a + bi)(c + ei) = (ac - be) + (ae + bc)i.
// The generators and the three coefficient operations promise results bit for bit, so they use
// only these (the library's operator* takes special paths for NaN and infinity, and the build
// forbids contraction into fused multiply-add). Everything here goes through them as well, so that
// no result depends on which path computed it.
inline Complex multiply(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

inline Complex add(Complex a, Complex b) { return {a.real() + b.real(), a.imag() + b.imag()}; }

inline Complex subtract(Complex a, Complex b) { return {a.real() - b.real(), a.imag() - b.imag()}; }

inline Complex conjugate(Complex z) { return {z.real(), -z.imag()}; }

inline Complex negated(Complex z) { return {-z.real(), -z.imag()}; }

// i z and -i z, exactly.
inline Complex times_i(Complex z) { return {-z.imag(), z.real()}; }
inline Complex times_minus_i(Complex z) { return {z.imag(), -z.real()}; }

inline Complex scaled(Complex z, double factor) { return {z.real() * factor, z.imag() * factor}; }

inline double squared_modulus(Complex z) { return z.real() * z.real() + z.imag() * z.imag(); }

inline bool is_finite(Complex z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

}  // namespace gorvu
