#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>

#include "core/poll.hpp"

namespace gorvu {

// The rules every Lie closure follows, whatever holds its elements.

// A commutator of two unit vectors, or a generator relative to its norm, adds a dimension when
// what is left of it outside the space exceeds this: rounding leaves about 1e-15.
inline constexpr double kNewDirection = 1e-8;

// Refuses a space of more than max_dim dimensions.
void check_max_dim(std::optional<std::size_t> max_dim, std::size_t size);

// The closing loop: every vector a of the space, new ones included, is bracketed with the spanning
// vectors i < min(a, spanning), each unordered pair once, until no bracket adds a dimension; by the
// Jacobi identity that closes the space. `take(a)` fetches vector a, then `bracket(i)` offers its
// bracket with spanning vector i.
template <typename Size, typename Take, typename Bracket>
void close_by_brackets(std::size_t spanning, Size size, Take take, Bracket bracket,
                       const Poll& poll) {
  for (std::size_t a = 0; a < size(); ++a) {
    poll();
    take(a);
    for (std::size_t i = 0; i < std::min(a, spanning); ++i) bracket(i);
  }
}

}  // namespace gorvu
