#include "coordinates/coordinates.hpp"
#include "expansion/target_expansion.hpp"

namespace gorvu {

void expand(const SparseBasis& basis, std::span<const Complex> matrices, std::size_t count,
            std::span<Complex> coefficients, const Poll& poll) {
  expand_targets(basis, count, matrices, coefficients, poll);
}

}  // namespace gorvu
