#include "tensors/tensor_expansion.hpp"

namespace gorvu {

CoefficientTensor structure_tensor(const SparseBasis& basis, const Poll& poll) {
  return expand_to_tensor(basis, PairProduct::Commutator, Route::Automatic, poll).tensor;
}

}  // namespace gorvu
