#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/complex.hpp"
#include "core/poll.hpp"

namespace gorvu {

// One non-zero entry of one member of a set of sparse vectors: its position (a matrix entry, a
// string) and its value.
struct PositionedEntry {
  std::size_t position;
  std::uint32_t member;
  Complex value;
};

// The entries of the members, grouped by position: what their inner products are made of.
class SharedPositions {
 public:
  explicit SharedPositions(std::vector<PositionedEntry> entries);

  // Pairs of entries at one position, each entry with itself included: the cost of overlaps().
  std::size_t pair_count() const;

  // Re sum conj(a) b over the positions that members low < high share, for every such pair,
  // keyed low * members + high.
  std::unordered_map<std::uint64_t, double> overlaps(std::size_t members, const Poll& poll) const;

 private:
  // Calls visit(first, last) for each run of entries at one position.
  template <typename Visit>
  void for_each_position(Visit visit) const;

  std::vector<PositionedEntry> entries_;
};

}  // namespace gorvu
