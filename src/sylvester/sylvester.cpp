#include "sylvester/sylvester.hpp"

#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace gorvu {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kTolerance = 1e-8;

Complex square(Complex z) {
  return {z.real() * z.real() - z.imag() * z.imag(), z.real() * z.imag() + z.real() * z.imag()};
}

// The plain product (sum over t in increasing order) with the terms of zero left entries left out.
// Every matrix here has one non-zero per row, so this costs d^2 instead of d^3; leaving out exact
// zero terms of finite products can change only the sign of a zero entry.
ComplexMatrix product(const ComplexMatrix& left, const ComplexMatrix& right) {
  const std::size_t d = left.rows();
  ComplexMatrix result(d, d);
  for (std::size_t r = 0; r < d; ++r) {
    for (std::size_t t = 0; t < d; ++t) {
      const Complex a = left(r, t);
      if (a == Complex{0.0, 0.0}) continue;
      for (std::size_t c = 0; c < d; ++c)
        result(r, c) = add(result(r, c), multiply(a, right(t, c)));
    }
  }
  return result;
}

ComplexMatrix shift_matrix(std::uint64_t d) {
  ComplexMatrix x(d, d);
  for (std::uint64_t r = 1; r < d; ++r) x.at(r, r - 1) = Complex{1.0, 0.0};
  x.at(0, d - 1) = Complex{1.0, 0.0};
  return x;
}

std::string matrix_text(const ComplexMatrix& m) {
  std::string text;
  for (std::size_t r = 0; r < m.rows(); ++r) {
    text += "[";
    for (std::size_t c = 0; c < m.cols(); ++c) {
      if (c > 0) text += ", ";
      text += std::to_string(m(r, c).real()) + "+" + std::to_string(m(r, c).imag()) + "i";
    }
    text += "]\n";
  }
  return text;
}

void check_clock_and_shift(const ComplexMatrix& x, const ComplexMatrix& z, Complex w) {
  const ComplexMatrix left = product(z, x);
  ComplexMatrix right = product(x, z);
  for (Complex& entry : right.values()) entry = multiply(entry, w);
  bool same = left.rows() == right.rows() && left.cols() == right.cols();
  for (std::size_t r = 0; same && r < left.rows(); ++r) {
    for (std::size_t c = 0; same && c < left.cols(); ++c) {
      same = std::abs(left(r, c).real() - right(r, c).real()) <= kTolerance &&
             std::abs(left(r, c).imag() - right(r, c).imag()) <= kTolerance;
    }
  }
  if (!same) {
    fail(
        "clock-and-shift check failed: z * x differs from w * x * z beyond the tolerance 1e-8\n"
        "left:\n" +
        matrix_text(left) + "right:\n" + matrix_text(right));
  }
}

// Shape, capacity and memory of the whole list are settled before anything is built.
void require_room_for_basis(std::uint64_t d) {
  if (d == 0) return;  // the first write into the shift matrix reports this size
  std::uint64_t count = 0;
  if (!checked_multiply(d, d, count) || count > static_cast<std::uint64_t>(INT64_MAX)) {
    fail(kShapeTooLarge);
  }
  require_capacity(count, sizeof(ComplexMatrix));
  std::uint64_t entries = 0;
  if (!checked_multiply(count, count, entries)) throw std::bad_alloc();
  require_memory(entries, sizeof(Complex));
}

}  // namespace

Complex power_of(Complex base, std::uint64_t exponent) {
  if (exponent == 0) return Complex{1.0, 0.0};
  while (exponent % 2 == 0) {
    base = square(base);
    exponent /= 2;
  }
  if (exponent == 1) return base;
  Complex accumulator = base;
  while (exponent > 1) {
    exponent /= 2;
    base = square(base);
    if (exponent % 2 == 1) accumulator = multiply(accumulator, base);
  }
  return accumulator;
}

Basis gen_sylvester(std::uint64_t d) {
  require_room_for_basis(d);
  ComplexMatrix x = shift_matrix(d);

  const double size = static_cast<double>(d);
  const double theta = kTwoPi / size;
  const double magnitude = std::exp(0.0 / size);
  const Complex w{magnitude * std::cos(theta), magnitude * std::sin(theta)};

  ComplexMatrix z(d, d);
  for (std::uint64_t k = 0; k < d; ++k) z.at(k, k) = power_of(w, k);

  check_clock_and_shift(x, z, w);

  Basis basis;
  basis.reserve(d * d);
  basis.push_back(x);
  basis.push_back(z);
  ComplexMatrix p = x;
  for (std::uint64_t a = 1; a <= d; ++a) {
    ComplexMatrix q = z;
    for (std::uint64_t b = 1; b <= d; ++b) {
      const bool repeats = (a == 1 && b == d) || (a == d && b == 1) || (a == d && b == d);
      if (!repeats) basis.push_back(product(p, q));
      if (b < d) q = product(q, z);
    }
    if (a < d) p = product(p, x);
  }
  return basis;
}

}  // namespace gorvu
