#pragma once

#include <array>
#include <cstdint>

#include "common/matrix.hpp"

namespace gorvu {

// Dimension 2j + 1 of the spin-j representation: (j + j) + 1.0 truncated toward zero, with
// negative values and NaN giving 0 and values beyond the unsigned range giving its largest value.
std::uint64_t spin_dimension(double j);

// Rows and columns ordered by descending magnetic number m = j, j - 1, ...
RealMatrix spin_jz(double j);
RealMatrix spin_jplus(double j);
RealMatrix spin_jminus(double j);

// J_z, (J+ + J-) / 2 and the real antisymmetric (J+ - J-) / 2, as complex matrices.
std::array<ComplexMatrix, 3> gen_su2(double j);

// J_z, J+ and J-, unchanged.
std::array<RealMatrix, 3> gen_sl2(double j);

}  // namespace gorvu
