#pragma once

// tables: the two coefficient tables as maps, the checks of their basis and the d-coefficient
// rule. Uses core and expansion.

#include "core/index_map.hpp"
#include "core/matrix.hpp"
#include "core/poll.hpp"

namespace gorvu {

// For every ordered pair i != j: the lowest-index basis matrix k in the least-squares expansion of
// [B_i, B_j] with a coefficient that is not negligible, and that coefficient.
CommutationTable get_structure_constants(const Basis& basis, const Poll& poll = kNoPoll);

// For every ordered pair (i, j): half of each non-negligible coefficient of the expansion of
// {B_i, B_j}, with I/d taken away when i == j.
CoefficientTable get_d_coefficients(const Basis& basis, const Poll& poll = kNoPoll);

}  // namespace gorvu
