#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace gorvu {

// Called between blocks of a long computation. It may throw to abandon the computation (the
// binding layer throws when Ctrl-C was pressed); routines only have to be exception-safe. Every
// routine that can run long takes one and calls it at least every few milliseconds of work.
using Poll = std::function<void()>;

inline const Poll kNoPoll = [] {};

// Calls the poll once per `interval` units of work, counted by the loop that does it: a loop
// polls at a steady pace without calling out (or reading a clock) at every step.
class PollEvery {
 public:
  // Units of work between two polls: about a millisecond of plain arithmetic.
  static constexpr std::size_t kDefaultInterval = std::size_t{1} << 18;

  explicit PollEvery(const Poll& poll, std::size_t interval = kDefaultInterval)
      : poll_(poll), interval_(interval) {}

  // Counts `work` units done; polls when an interval is full.
  void step(std::size_t work = 1) {
    done_ += work;
    if (done_ >= interval_) {
      done_ = 0;
      poll_();
    }
  }

 private:
  const Poll& poll_;
  std::size_t interval_;
  std::size_t done_ = 0;
};

// `count` zeros (value-initialised), written a block at a time with polls in between: clearing
// gigabytes takes seconds. Growing by value-initialisation is as fast as a plain memset; growing
// by copies of a given value is several times slower.
template <typename T>
std::vector<T> zeros(std::size_t count, const Poll& poll) {
  std::vector<T> values;
  values.reserve(count);
  while (values.size() < count) {
    values.resize(std::min(count, values.size() + PollEvery::kDefaultInterval));
    poll();
  }
  return values;
}

}  // namespace gorvu
