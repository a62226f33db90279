/*
 * Builds three real spin matrices, each from its single band of non-zero entries, after a memory
 * check that comes before the matrices are allocated.
 */
#include "generators/generators.hpp"
#include "generators/spin_ladders.hpp"

namespace gorvu {

std::array<RealMatrix, 3> gen_sl2(double j, const Poll& poll) {
  require_room_for_square_matrices(spin_dimension(j), 3 * sizeof(double));
  const std::uint64_t n = spin_dimension(j);
  RealMatrix jz = banded<double>(n, jz_diagonal(j), 0, poll);
  RealMatrix jplus = banded<double>(n, jplus_superdiagonal(j), -1, poll);
  RealMatrix jminus = banded<double>(n, jminus_subdiagonal(j), 1, poll);
  return {std::move(jz), std::move(jplus), std::move(jminus)};
}

}  // namespace gorvu
