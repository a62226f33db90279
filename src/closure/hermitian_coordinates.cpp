/*
 * Turns real coordinates back into a sparse matrix, and accumulates i[a, b] of two sparse matrices
 * as two products with opposite imaginary factors.
 */
#include "closure/hermitian_coordinates.hpp"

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

namespace {

// target += factor * left * right.
void add_product(const SparseBasis& left, const SparseBasis& right, Complex factor,
                 TouchedVector& target) {
  const std::size_t d = left.dimension();
  // Each entry (r, m) of left meets just row m of right, and the product lands at r * d + column:
  // with d = 4, row 2 and column 3 give 11.
  left.for_each_entry(0, [&](std::size_t r, const SparseEntry& e) {
    const Complex a = multiply(factor, e.value);
    for (const SparseEntry& f : right.row(0, e.column)) {
      target.add(r * d + f.column, multiply(a, f.value));
    }
  });
}

}  // namespace

void add_bracket(const SparseBasis& a, const SparseBasis& b, TouchedVector& target) {
  // Adds i(ab - ba), which is Hermitian when a and b are; what target already holds stays in the
  // sum.
  add_product(a, b, Complex{0.0, 1.0}, target);
  add_product(b, a, Complex{0.0, -1.0}, target);
}

}  // namespace gorvu
