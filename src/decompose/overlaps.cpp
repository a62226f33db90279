/*
 * Computes real parts of inner products between sparse vectors given as one flat list of entries.
 * Sorting once by position, at construction, puts the entries that can multiply each other side by
 * side; the cost count and the sums then walk the same runs.
 */
#include "decompose/overlaps.hpp"

#include <algorithm>

namespace gorvu {

SharedPositions::SharedPositions(std::vector<PositionedEntry> entries)
    : entries_(std::move(entries)) {
  std::sort(
      entries_.begin(), entries_.end(),
      [](const PositionedEntry& a, const PositionedEntry& b) { return a.position < b.position; });
}

template <typename Visit>
void SharedPositions::for_each_position(Visit visit) const {
  for (std::size_t first = 0, last = 0; first < entries_.size(); first = last) {
    while (last < entries_.size() && entries_[last].position == entries_[first].position) ++last;
    visit(first, last);
  }
}

std::size_t SharedPositions::pair_count() const {
  std::size_t pairs = 0;
  // Runs of 3 and 1 entries count 9 + 1 = 10.
  for_each_position(
      [&](std::size_t first, std::size_t last) { pairs += (last - first) * (last - first); });
  return pairs;
}

std::unordered_map<std::uint64_t, double> SharedPositions::overlaps(std::size_t members,
                                                                    const Poll& poll) const {
  std::unordered_map<std::uint64_t, double> overlaps;
  for_each_position([&](std::size_t first, std::size_t last) {
    poll();
    for (std::size_t a = first; a < last; ++a) {
      for (std::size_t b = a + 1; b < last; ++b) {
        const auto [low, high] = std::minmax(entries_[a].member, entries_[b].member);
        const Complex product = multiply(conjugate(entries_[a].value), entries_[b].value);
        // Member numbers must stay below members for keys to be distinct: with 10 members, 2 and 7
        // give 27.
        overlaps[std::uint64_t{low} * members + high] += product.real();
      }
    }
  });
  return overlaps;
}

}  // namespace gorvu
