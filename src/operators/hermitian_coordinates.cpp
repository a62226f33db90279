/*
 * Rebuilds one sparse Hermitian matrix from its real coordinates, and accumulates the bracket i (A
 * B - B A) of two such matrices.
 */
#include "operators/hermitian_coordinates.hpp"

namespace gorvu {

SparseBasis matrix_of(const HermitianCoordinates& space, const std::vector<std::uint32_t>& slots,
                      const std::vector<double>& values) {
  SparseBasisBuilder builder(space.dimension());
  for (std::size_t e = 0; e < slots.size(); ++e) {
    space.to_matrix_entries(slots[e], values[e],
                            [&](std::size_t r, std::size_t c, Complex z) { builder.add(r, c, z); });
  }
  builder.finish_matrix();
  return std::move(builder).build();
}

// Both halves add into the same target, which is not cleared here, so equal terms of A B and B A
// cancel in it.
void add_bracket(const SparseBasis& a, const SparseBasis& b, TouchedVector& target) {
  add_product(a, 0, b, 0, target, [](Complex z) { return times_i(z); });
  add_product(b, 0, a, 0, target, [](Complex z) { return times_minus_i(z); });
}

}  // namespace gorvu
