#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/poll.hpp"

namespace gorvu {

// The rules every Lie closure follows, whatever holds its elements.

// A commutator of two unit vectors, or a generator relative to its norm, adds a dimension when
// what is left of it outside the space exceeds this: rounding leaves about 1e-15.
inline constexpr double kNewDirection = 1e-8;

// Refuses a space of more than max_dim dimensions.
void check_max_dim(std::optional<std::size_t> max_dim, std::size_t size);

// The closing loop. The first `spanning` vectors of the space span the generators; every vector a,
// new ones included, is bracketed with the spanning vectors i < min(a, spanning), each unordered
// pair once, until no bracket adds a dimension: by the Jacobi identity that closes the space.
// `element(v)` gives vector v in the form brackets are formed from, and `offer_bracket(s, x)`
// offers the bracket of a spanning element s with x to the space, which `size()` measures.
template <typename Size, typename ElementOf, typename OfferBracket>
void close_by_brackets(std::size_t spanning, Size size, ElementOf element,
                       OfferBracket offer_bracket, const Poll& poll) {
  using Element = decltype(element(std::size_t{0}));
  std::vector<Element> spanning_elements;
  for (std::size_t v = 0; v < spanning; ++v) spanning_elements.push_back(element(v));
  for (std::size_t a = 0; a < size(); ++a) {
    poll();
    const Element x = element(a);
    for (std::size_t i = 0; i < std::min(a, spanning); ++i) offer_bracket(spanning_elements[i], x);
  }
}

}  // namespace gorvu
