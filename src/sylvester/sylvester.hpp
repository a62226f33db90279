#pragma once

#include <cstdint>

#include "common/matrix.hpp"

namespace gorvu {

// w^exponent by binary exponentiation, with the rounding of that exact sequence of squarings.
Complex power_of(Complex base, std::uint64_t exponent);

// The shift X, the clock Z and the products X^a * Z^b (a, b = 1 ... d, b fastest, leaving out the
// pairs that give X, Z or the identity again): d^2 - 1 matrices spanning su(d) for d >= 2.
Basis gen_sylvester(std::uint64_t d);

}  // namespace gorvu
