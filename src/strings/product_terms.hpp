#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/complex.hpp"
#include "strings/string_set.hpp"

namespace gorvu {

// A term of a sum: its packed key and its coefficient.
struct KeyedTerm {
  std::span<const Word> key;
  Complex value;
};

// The terms of [A, B] = sum_(s, t) A_s B_t (w^(b_s . a_t) - w^(b_t . a_s)) W(s + t), or of {A, B}
// with the sum of the two phases when `anti`: add(key of s + t, A_s B_t phase) for every pair of
// terms (left(e) for e < left_count, right(f) for f < right_count) that does not cancel. `product`
// is the scratch key the products are written into.
template <typename Left, typename Right, typename Add>
void product_terms(const StringSet& strings, std::span<const Complex> phases, bool anti,
                   std::size_t left_count, Left left, std::size_t right_count, Right right,
                   std::span<Word> product, Add add) {
  for (std::size_t e = 0; e < left_count; ++e) {
    const KeyedTerm s = left(e);
    for (std::size_t f = 0; f < right_count; ++f) {
      const KeyedTerm t = right(f);
      const std::uint32_t backward = strings.phase_exponent(t.key, s.key);
      const std::uint32_t forward = strings.multiply(s.key, t.key, product);
      if (!anti && forward == backward) continue;
      const Complex phase = anti ? gorvu::add(phases[forward], phases[backward])
                                 : subtract(phases[forward], phases[backward]);
      add(std::span<const Word>(product), multiply(multiply(s.value, t.value), phase));
    }
  }
}

}  // namespace gorvu
