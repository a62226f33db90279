/*
 * Accumulates the matrix in one pass over the sparse entries, so positions no entry reaches stay
 * zero.
 */
#include <vector>

#include "core/memory.hpp"
#include "tensors/tensors.hpp"

namespace gorvu {

std::vector<Complex> adjoint(const TensorView& tensor, std::span<const Complex> a,
                             const Poll& poll) {
  const std::size_t n = a.size();
  require_memory({n, n}, sizeof(Complex));
  std::vector<Complex> matrix = zeros<Complex>(n * n, poll);
  PollEvery pace(poll);
  for (std::size_t e = 0; e < tensor.size(); ++e) {
    pace.step();
    const std::int64_t* key = tensor.indices.data() + 3 * e;
    // Nothing here checks the indices, which must lie in [0, n). With n = 3, entry (0, 1, 2) adds
    // to slot 1 * 3 + 2 = 5.
    Complex& m = matrix[static_cast<std::size_t>(key[1]) * n + static_cast<std::size_t>(key[2])];
    m = add(m, multiply(tensor.values[e], a[key[0]]));
  }
  return matrix;
}

}  // namespace gorvu
