/*
 * Builds the shift and clock matrices and the products X^a Z^b, holding each product as one column
 * and one value per row. The clock's phases are powers of a single root of unity, and the products
 * take their values from them. clock_and_shift_powers makes the whole table and
 * clock_and_shift_power a single entry; both multiply in the same order, so a change to the order
 * in one must be made in the other.
 */
#include "generators/clock_and_shift.hpp"

#include <cmath>

namespace gorvu {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// (a, b)^2 as (a*a - b*b, a*b + a*b): the rounding of that exact sequence is part of the result.
Complex square(Complex z) {
  return {z.real() * z.real() - z.imag() * z.imag(), z.real() * z.imag() + z.real() * z.imag()};
}

// w^exponent by binary exponentiation, with the rounding of that sequence of squarings.
Complex power_of(Complex base, std::uint64_t exponent) {
  // Zero has to leave here, since the halving loop below would never end on it. For exponent 6
  // that loop gives w^2 with 3 left, and the accumulator then becomes w^2 * w^4.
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

Monomial identity_monomial(std::size_t d) {
  Monomial identity{std::vector<std::size_t>(d), std::vector<Complex>(d, Complex{1.0, 0.0})};
  for (std::size_t r = 0; r < d; ++r) identity.column[r] = r;
  return identity;
}

}  // namespace

// Row r of the left factor picks row t = column[r] of the right one and scales it. Both must have
// the same size; the initial copy only sets the product's size, as every entry is overwritten.
Monomial Monomial::times(const Monomial& right) const {
  Monomial product{column, value};
  for (std::size_t r = 0; r < column.size(); ++r) {
    const std::size_t t = column[r];
    product.column[r] = right.column[t];
    product.value[r] = add(Complex{0.0, 0.0}, multiply(value[r], right.value[t]));
  }
  return product;
}

ComplexMatrix Monomial::dense() const {
  ComplexMatrix matrix(column.size(), column.size());
  for (std::size_t r = 0; r < column.size(); ++r) matrix(r, column[r]) = value[r];
  return matrix;
}

// A row of zeros becomes value 0 at column 0. If a row has several non-zero entries only the last
// is kept, so the matrix must have at most one per row.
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

Complex clock_root(std::uint64_t d) {
  // w = e^(0/d) (cos theta + i sin theta), and e^(0/d) is exactly 1 for every d that gets here
  const double theta = kTwoPi / static_cast<double>(d);
  return {std::cos(theta), std::sin(theta)};
}

std::vector<Complex> clock_phases(std::uint64_t d) {
  const Complex w = clock_root(d);
  std::vector<Complex> phases(d);
  // Each power starts again from w, not from its neighbour: w^3 is w * w^2.
  for (std::uint64_t k = 0; k < d; ++k) phases[k] = power_of(w, k);
  return phases;
}

ComplexMatrix clock_matrix(std::uint64_t d) {
  ComplexMatrix z(d, d);
  const std::vector<Complex> phases = clock_phases(d);
  for (std::uint64_t k = 0; k < d; ++k) z.at(k, k) = phases[k];
  return z;
}

std::vector<Monomial> clock_and_shift_powers(std::uint64_t d) {
  const Monomial shift = monomial_of(shift_matrix(d));
  const Monomial clock = monomial_of(clock_matrix(d));
  std::vector<Monomial> powers;
  powers.reserve(d * d);
  Monomial p = identity_monomial(d);
  for (std::uint64_t a = 0; a < d; ++a) {
    Monomial q = identity_monomial(d);
    for (std::uint64_t b = 0; b < d; ++b) {
      // Zero powers bypass the product, so no rounding or change of a zero's sign comes from
      // multiplying by the identity. At this point p holds X^a and q holds Z^b.
      powers.push_back(a == 0 ? q : b == 0 ? p : p.times(q));
      q = b == 0 ? clock : q.times(clock);
    }
    p = a == 0 ? shift : p.times(shift);
  }
  return powers;
}

Monomial clock_and_shift_power(const std::vector<Complex>& phases, std::uint64_t a,
                               std::uint64_t b) {
  const std::size_t d = phases.size();
  // Z^b by the right products of the clock that clock_and_shift_powers forms
  Monomial power = identity_monomial(d);
  if (b > 0) power.value = phases;
  for (std::uint64_t k = 1; k < b; ++k) {
    for (std::size_t r = 0; r < d; ++r) {
      power.value[r] = add(Complex{0.0, 0.0}, multiply(power.value[r], phases[r]));
    }
  }
  if (a == 0) return power;
  // X^a (X e_c = e_(c+1)) has its ones at columns r - a; X^a Z^b is X^a times Z^b
  const Complex one{1.0, 0.0};
  Monomial product = identity_monomial(d);
  for (std::size_t r = 0; r < d; ++r) {
    // Adding d before subtracting keeps the unsigned value from wrapping: d = 5, a = 2, r = 1
    // gives (1 + 5 - 2) % 5 = 4.
    const std::size_t t = (r + d - a % d) % d;
    product.column[r] = t;
    product.value[r] = b == 0 ? one : add(Complex{0.0, 0.0}, multiply(one, power.value[t]));
  }
  return product;
}

}  // namespace gorvu
