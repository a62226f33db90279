#include <cmath>
#include <string>
#include <vector>

#include "generators/generators.hpp"

namespace gorvu {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kTolerance = 1e-8;

// (a, b)^2 as (a*a - b*b, a*b + a*b): the rounding of that exact sequence is part of the result.
Complex square(Complex z) {
  return {z.real() * z.real() - z.imag() * z.imag(), z.real() * z.imag() + z.real() * z.imag()};
}

// w^exponent by binary exponentiation, with the rounding of that sequence of squarings.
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

// A matrix with exactly one entry per row that may be non-zero: row r holds value[r] at column
// column[r]. The shift, the clock and all their products are of this kind.
struct Monomial {
  std::vector<std::size_t> column;
  std::vector<Complex> value;

  // The plain product with the terms of zero left entries left out: with finite entries that can
  // only change the sign of a zero entry, so every product costs d instead of d^3. The sum starts
  // at +0 as the dense product's does: 0 + x keeps the bits of every non-zero x
  // (test_sylvester_2_bit_exact compares them).
  Monomial times(const Monomial& right) const {
    Monomial product{column, value};
    for (std::size_t r = 0; r < column.size(); ++r) {
      const std::size_t t = column[r];
      product.column[r] = right.column[t];
      product.value[r] = add(Complex{0.0, 0.0}, multiply(value[r], right.value[t]));
    }
    return product;
  }

  ComplexMatrix dense() const {
    ComplexMatrix matrix(column.size(), column.size());
    for (std::size_t r = 0; r < column.size(); ++r) matrix(r, column[r]) = value[r];
    return matrix;
  }
};

Monomial monomial_of(const ComplexMatrix& matrix) {
  Monomial monomial{std::vector<std::size_t>(matrix.rows(), 0),
                    std::vector<Complex>(matrix.rows(), Complex{0.0, 0.0})};
  for (std::size_t r = 0; r < matrix.rows(); ++r) {
    for (std::size_t c = 0; c < matrix.cols(); ++c) {
      if (matrix(r, c) != Complex{0.0, 0.0}) {
        monomial.column[r] = c;
        monomial.value[r] = matrix(r, c);
      }
    }
  }
  return monomial;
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

void check_clock_and_shift(const Monomial& x, const Monomial& z, Complex w) {
  const ComplexMatrix left = z.times(x).dense();
  ComplexMatrix right = x.times(z).dense();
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
  require_memory({count, count}, sizeof(Complex));
}

}  // namespace

Basis gen_sylvester(std::uint64_t d, const Poll& poll) {
  require_room_for_basis(d);
  ComplexMatrix x = shift_matrix(d);

  // w = e^(0/d) (cos theta + i sin theta), and e^(0/d) is exactly 1 for every d that gets here
  const double theta = kTwoPi / static_cast<double>(d);
  const Complex w{std::cos(theta), std::sin(theta)};

  ComplexMatrix z(d, d);
  for (std::uint64_t k = 0; k < d; ++k) z.at(k, k) = power_of(w, k);

  const Monomial shift = monomial_of(x);
  const Monomial clock = monomial_of(z);
  check_clock_and_shift(shift, clock, w);

  Basis basis;
  basis.reserve(d * d);
  basis.push_back(std::move(x));
  basis.push_back(std::move(z));
  Monomial p = shift;
  for (std::uint64_t a = 1; a <= d; ++a) {
    Monomial q = clock;
    for (std::uint64_t b = 1; b <= d; ++b) {
      const bool repeats = (a == 1 && b == d) || (a == d && b == 1) || (a == d && b == d);
      if (!repeats) {
        poll();
        basis.push_back(p.times(q).dense());
      }
      if (b < d) q = q.times(clock);
    }
    if (a < d) p = p.times(shift);
  }
  return basis;
}

}  // namespace gorvu
