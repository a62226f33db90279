/*
 * Sums f * a * b into column 0 of the result, over the index pairs the table holds.
 */
#include "operations/coefficient_walk.hpp"
#include "operations/operations.hpp"

namespace gorvu {

ComplexMatrix cross(const ComplexMatrix& l_a, const ComplexMatrix& l_b,
                    const CommutationTable& f_ijk, const Poll& poll) {
  const std::size_t n = l_a.rows();
  ComplexMatrix result(l_a.rows(), l_a.cols());
  PollEvery pace(poll);
  for_each_pair_in_table(
      l_a, l_b, f_ijk, pace,
      [&](std::uint64_t, std::uint64_t, Complex a, Complex b, const CommutationEntry& entry) {
        // With n = 3, an entry whose k is 3 has no row and is dropped.
        if (entry.k >= n) return;
        // Rounding depends on the order of additions, which the walk fixes as i, then j.
        result(entry.k, 0) = add(result(entry.k, 0), multiply(multiply(entry.f, a), b));
      });
  return result;
}

}  // namespace gorvu
