#include "tensors/tensor_expansion.hpp"

namespace gorvu {

CoefficientTensor d_tensor(const SparseBasis& basis, const Poll& poll) {
  return expand_to_tensor(basis, PairProduct::AntiCommutator, Route::Automatic, poll).tensor;
}

}  // namespace gorvu
