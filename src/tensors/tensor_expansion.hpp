#pragma once

#include "core/poll.hpp"
#include "core/sparse_basis.hpp"
#include "expansion/pair_expansion.hpp"
#include "tensors/tensors.hpp"

namespace gorvu {

// Every coefficient that is not negligible of the expansion of each pair product in the basis, as
// a tensor in lexicographic order: the values of the coefficients for commutators, the
// d-coefficients for anti-commutators. A product that overflows is bad input (ValueError).
CoefficientTensor expand_to_tensor(const SparseBasis& basis, PairProduct kind, const Poll& poll);

}  // namespace gorvu
