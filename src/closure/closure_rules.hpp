#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>

#include "core/poll.hpp"

namespace gorvu {

// The rules every Lie closure follows, whatever holds its elements.

enum class Kind { Unknown, Hermitian, AntiHermitian };

// A commutator of two unit vectors, or a generator relative to its norm, adds a dimension when
// what is left of it outside the space exceeds this: rounding leaves about 1e-15.
inline constexpr double kNewDirection = 1e-8;

// The kind of generator k from the squares of |G|, |G - G^H| and |G + G^H|: Unknown for zero,
// else Hermitian (anti-Hermitian) when |G - G^H| (|G + G^H|) is at most 1e-10 |G|; refused when
// neither.
Kind kind_from_norms(double norm, double hermitian, double anti, std::size_t k);

// The kind of all `count` generators; refused when they mix the two.
Kind common_kind(std::size_t count, const std::function<Kind(std::size_t)>& kind_of);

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
