/*
 * Builds a matrix basis from the shift, the clock and their products. Room is settled first, then
 * the two generators are tested against z x = w x z, and only then are products formed. They are
 * computed with one entry per row and made dense when stored, which spares the d^3 cost of dense
 * multiplication.
 */
#include <cmath>
#include <string>
#include <vector>

#include "generators/clock_and_shift.hpp"
#include "generators/generators.hpp"

namespace gorvu {

namespace {

constexpr double kTolerance = 1e-8;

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
      // A NaN on either side makes the comparison false and so counts as a difference.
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
  ComplexMatrix z = clock_matrix(d);

  const Complex w = clock_root(d);
  const Monomial shift = monomial_of(x);
  const Monomial clock = monomial_of(z);
  check_clock_and_shift(shift, clock, w);

  Basis basis;
  basis.reserve(d * d);
  // x and z are given away here; the products below rely on the copies in shift and clock.
  basis.push_back(std::move(x));
  basis.push_back(std::move(z));
  Monomial p = shift;
  for (std::uint64_t a = 1; a <= d; ++a) {
    Monomial q = clock;
    for (std::uint64_t b = 1; b <= d; ++b) {
      // X^d and Z^d are the identity up to rounding, so these pairs would give X, Z and the
      // identity. For d = 2 only (1, 1) is left, making three matrices with X and Z.
      const bool repeats = (a == 1 && b == d) || (a == d && b == 1) || (a == d && b == d);
      if (!repeats) {
        poll();
        basis.push_back(p.times(q).dense());
      }
      // The power after the last b would go unused, so it is not formed.
      if (b < d) q = q.times(clock);
    }
    if (a < d) p = p.times(shift);
  }
  return basis;
}

}  // namespace gorvu
