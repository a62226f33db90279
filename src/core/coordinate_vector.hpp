#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/poll.hpp"

namespace gorvu {

// A vector of real coordinates being formed or reduced: dense values, with the slots that may be
// non-zero listed, so that a sparse vector costs what it holds (or every value, once a dense
// reduction has written them all).
struct CoordinateVector {
  explicit CoordinateVector(std::size_t size) : values(size, 0.0), marked(size, 0) {}
  // The same, written a block at a time with polls in between.
  CoordinateVector(std::size_t size, const Poll& poll)
      : values(zeros<double>(size, poll)), marked(zeros<unsigned char>(size, poll)) {}

  void add(std::size_t slot, double value) {
    if (!marked[slot]) {
      marked[slot] = 1;
      slots.push_back(static_cast<std::uint32_t>(slot));
    }
    values[slot] += value;
  }
  // Room for coordinates up to `size`, the new ones zero.
  void grow(std::size_t size) {
    if (size <= values.size()) return;
    values.resize(size, 0.0);
    marked.resize(size, 0);
  }
  // Back to zero; `dense` when a dense space may have written every value.
  void clear(bool dense);
  // sqrt(sum of squares), over every value when `dense`.
  double norm(bool dense) const;
  // Sets every value of magnitude at most `level` to zero and returns the norm of what it removed.
  double drop_at_most(double level, bool dense);

  std::vector<double> values;
  std::vector<unsigned char> marked;
  std::vector<std::uint32_t> slots;
};

}  // namespace gorvu
