/*
 * Expands commutators for either kind of basis, with the held alternative choosing the matrix or
 * the string path.
 */
#include "tensors/tensor_expansion.hpp"

namespace gorvu {

CoefficientTensor structure_tensor(const SparseBasis& basis, const Poll& poll) {
  return expand_to_tensor(basis, PairProduct::Commutator, poll).tensor;
}

CoefficientTensor structure_tensor(const OperatorList& basis, const Poll& poll) {
  // get_if yields null for another alternative, and a pointer into the list avoids copying the
  // matrices.
  if (const auto* matrices = std::get_if<SparseBasis>(&basis)) {
    return structure_tensor(*matrices, poll);
  }
  const SumsOfStrings& sums = std::get<SumsOfStrings>(basis);
  return structure_tensor(sums.sums, sums.form, poll);
}

}  // namespace gorvu
