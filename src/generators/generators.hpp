#pragma once

// generators: the four bases, each a function of one number. Uses core.

#include <array>
#include <cstdint>

#include "core/matrix.hpp"
#include "core/poll.hpp"

namespace gorvu {

// The d^2 - 1 matrices i * lambda(j, k) of the generalized Gell-Mann matrices lambda, pairs
// (j, k) = (1, 1), (1, 2), ... with k fastest and (d, d) left out: a traceless anti-Hermitian basis
// of su(d). Empty for d < 2.
Basis gen_gellmann(std::uint64_t d, const Poll& poll);

// The shift X, the clock Z and the products X^a Z^b (a, b = 1 ... d, b fastest, leaving out the
// pairs that give X, Z or the identity again): d^2 - 1 matrices spanning su(d) for d >= 2.
Basis gen_sylvester(std::uint64_t d, const Poll& poll);

// Each builder polls once per matrix, and the spin builders while they clear their large matrices.

// Spin j in dimension 2j + 1, rows ordered by descending magnetic number: J_z, (J+ + J-) / 2 and
// the real antisymmetric (J+ - J-) / 2 as complex matrices.
std::array<ComplexMatrix, 3> gen_su2(double j, const Poll& poll);

// J_z, J+ and J- unchanged.
std::array<RealMatrix, 3> gen_sl2(double j, const Poll& poll);

// The entries the builders write: d^2 - 1 matrices of d^2 entries, three of (2j + 1)^2.
inline double basis_work(std::uint64_t d) {
  const double square = static_cast<double>(d) * static_cast<double>(d);
  return square * square;
}
inline double spin_work(double j) { return 3.0 * ((j + j) + 1.0) * ((j + j) + 1.0); }

}  // namespace gorvu
