#pragma once

#include <cstdint>
#include <vector>

#include "core/matrix.hpp"

namespace gorvu {

// A matrix with exactly one entry per row that may be non-zero: row r holds value[r] at column
// column[r]. The shift, the clock and all their products are of this kind.
struct Monomial {
  std::vector<std::size_t> column;
  std::vector<Complex> value;

  // The plain product with the terms of zero left entries left out: with finite entries that can
  // only change the sign of a zero entry, so every product costs d instead of d^3. The sum starts
  // at +0 as the dense product's does: 0 + x keeps the bits of every non-zero x
  // (test_sylvester_2_bit_exact compares them).
  Monomial times(const Monomial& right) const;

  ComplexMatrix dense() const;
};

Monomial monomial_of(const ComplexMatrix& matrix);

// The shift X (X e_c = e_(c+1 mod d)) and the clock Z = diag(w^0, ..., w^(d-1)) of gen_sylvester.
ComplexMatrix shift_matrix(std::uint64_t d);
ComplexMatrix clock_matrix(std::uint64_t d);

// The root of unity w = exp(2 pi i / d) and its powers w^0 ... w^(d-1) as the clock holds them: the
// rounding of the sine and cosine and of binary exponentiation is part of every result built on
// them, so the clock of gen_sylvester and the phases of the strings are the same numbers.
Complex clock_root(std::uint64_t d);
std::vector<Complex> clock_phases(std::uint64_t d);

// X^a Z^b for a, b = 0 ... d - 1 (entry a * d + b): X^a and Z^b by a - 1 and b - 1 right products
// of the shift and the clock of gen_sylvester, then their product, as gen_sylvester forms its
// matrices; a zero power is the identity itself.
std::vector<Monomial> clock_and_shift_powers(std::uint64_t d);

// X^a Z^b alone, entry for entry as clock_and_shift_powers holds it, in O(d b) time and O(d)
// memory; `phases` is clock_phases(d).
Monomial clock_and_shift_power(const std::vector<Complex>& phases, std::uint64_t a,
                               std::uint64_t b);

}  // namespace gorvu
