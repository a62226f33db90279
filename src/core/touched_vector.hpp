#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/complex.hpp"
#include "core/poll.hpp"

namespace gorvu {

// A dense array that remembers which entries were written, so that clearing costs what was used.
class TouchedVector {
 public:
  explicit TouchedVector(std::size_t size) : values_(size), flag_(size, 0) {}
  // The same, written a block at a time with polls in between: d^2 entries take seconds.
  TouchedVector(std::size_t size, const Poll& poll)
      : values_(zeros<Complex>(size, poll)), flag_(zeros<unsigned char>(size, poll)) {}

  void add(std::size_t i, Complex value) {
    if (flag_[i] == 0) {
      flag_[i] = 1;
      touched_.push_back(i);
    }
    values_[i] = gorvu::add(values_[i], value);
  }
  Complex operator[](std::size_t i) const { return values_[i]; }
  std::span<const std::size_t> touched() const { return touched_; }
  void clear() {
    for (std::size_t i : touched_) {
      values_[i] = Complex{0.0, 0.0};
      flag_[i] = 0;
    }
    touched_.clear();
  }

 private:
  std::vector<Complex> values_;
  std::vector<unsigned char> flag_;
  std::vector<std::size_t> touched_;
};

}  // namespace gorvu
