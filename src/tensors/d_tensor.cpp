/*
 * Expands anti-commutators for either kind of basis, keeping the tensor and dropping the reported
 * route.
 */
#include "tensors/tensor_expansion.hpp"

namespace gorvu {

CoefficientTensor d_tensor(const SparseBasis& basis, const Poll& poll) {
  return expand_to_tensor(basis, PairProduct::AntiCommutator, poll).tensor;
}

CoefficientTensor d_tensor(const OperatorList& basis, const Poll& poll) {
  if (const auto* matrices = std::get_if<SparseBasis>(&basis)) return d_tensor(*matrices, poll);
  // Throws std::bad_variant_access if the list holds neither alternative.
  const SumsOfStrings& sums = std::get<SumsOfStrings>(basis);
  return d_tensor(sums.sums, sums.form, poll);
}

}  // namespace gorvu
