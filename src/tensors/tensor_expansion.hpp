#pragma once

#include <functional>

#include "core/poll.hpp"
#include "core/sparse_basis.hpp"
#include "expansion/pair_expansion.hpp"
#include "tensors/tensors.hpp"

namespace gorvu {

struct RoutedTensor {
  CoefficientTensor tensor;
  Route route;  // the route the expansion took
};

// Every coefficient that is not negligible of the expansion of each pair product in the basis, as
// a tensor in lexicographic order: the values of the coefficients for commutators, the
// d-coefficients for anti-commutators. A product that overflows is bad input (ValueError), and so
// is a forced route that does not accept the basis.
RoutedTensor expand_to_tensor(const SparseBasis& basis, PairProduct kind, const Poll& poll);

// The same tensor of n basis elements from the coefficients that `expand` hands to its sink, pair
// by pair in the order (i, then j), i < j for commutators and i <= j for anti-commutators.
CoefficientTensor tensor_of_pairs(std::size_t n, PairProduct kind,
                                  const std::function<void(const PairSink&)>& expand);

}  // namespace gorvu
