#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "closure/orthonormal_space.hpp"

namespace gorvu {

// A real vector by its non-zero coordinates, slots ascending.
struct SparseVector {
  std::vector<std::uint32_t> slots;
  std::vector<double> values;
};

// An orthonormal set of sparse coordinate vectors, with an index from each coordinate to the
// vectors that use it, so that the inner products of a candidate with all of them cost what the
// candidate shares with them.
class SparseFrame {
 public:
  std::size_t size() const { return vectors_.size(); }
  const SparseVector& vector(std::size_t v) const { return vectors_[v]; }

  // out[v] = <vector v, c> over the slots that c lists.
  void coefficients(const CoordinateVector& c, std::vector<double>& out) const;
  // Subtracts sum_v coefficients[v] vector v from c; returns what is left's norm. What lies
  // outside the frame is measured so, not as a difference of squares, which would leave the
  // square root of the rounding.
  double subtract(CoordinateVector& c, const std::vector<double>& coefficients) const;
  // Removes from c its components along the frame, twice; returns what is left's norm.
  double reduce(CoordinateVector& c) const;
  // Appends c / norm, dropping coordinates at or below `rounding` of the result.
  void append(const CoordinateVector& c, double norm, double rounding = 0.0);
  void append(SparseVector vector);

 private:
  struct Use {
    std::uint32_t vector;
    double value;
  };
  std::vector<SparseVector> vectors_;
  std::vector<std::vector<Use>> by_slot_;
};

// The sparse vector of a candidate's listed slots (non-zero values), slots ascending.
SparseVector sparse_of(const CoordinateVector& c, double rounding = 0.0);
// Adds factor * v into c.
void add_into(CoordinateVector& c, const SparseVector& v, double factor = 1.0);
// sqrt of the sum of squares of the listed slots.
double listed_norm(const CoordinateVector& c);
// Clears the listed slots.
void clear_listed(CoordinateVector& c);

}  // namespace gorvu
