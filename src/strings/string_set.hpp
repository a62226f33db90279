#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/complex.hpp"
#include "core/sparse_vectors.hpp"

namespace gorvu {

using Word = std::uint64_t;

// The Weyl strings W(a, b) = X^a_0 Z^b_0 (x) ... (x) X^a_(n-1) Z^b_(n-1) on n sites of dimension d,
// each held as a key of packed exponents: the x exponents a, then the z exponents b, each site in
// the fewest bits that hold d - 1 (one bit for qubits, so that products are XORs and phases
// popcounts). Strings are interned: each distinct key gets the next id, found again by hashing.
class StringSet {
 public:
  StringSet(std::size_t sites, std::uint32_t d);

  std::size_t sites() const noexcept { return sites_; }
  std::uint32_t d() const noexcept { return d_; }
  std::size_t key_words() const noexcept { return 2 * words_; }
  std::size_t size() const noexcept { return count_; }

  std::span<const Word> key(std::uint32_t id) const noexcept {
    return {keys_.data() + id * key_words(), key_words()};
  }

  // A key of all-zero exponents (the identity), to be filled by set_site.
  std::vector<Word> blank_key() const { return std::vector<Word>(key_words(), 0); }
  void set_site(std::span<Word> key, std::size_t site, std::uint32_t a, std::uint32_t b) const;
  std::uint32_t x_power(std::span<const Word> key, std::size_t site) const noexcept;
  std::uint32_t z_power(std::span<const Word> key, std::size_t site) const noexcept;

  // The number of sites where both powers are non-zero (for Pauli letters: the Y).
  std::size_t sites_with_x_and_z(std::span<const Word> key) const noexcept;

  // W(s) W(t) = w^m W(s + t): writes s + t into `product` and returns m = b_s . a_t mod d.
  std::uint32_t multiply(std::span<const Word> s, std::span<const Word> t,
                         std::span<Word> product) const noexcept;
  // b_s . a_t mod d alone.
  std::uint32_t phase_exponent(std::span<const Word> s, std::span<const Word> t) const noexcept;
  // W(s)^H = w^(a . b) W(-s): writes -s into `negated` and returns a . b mod d.
  std::uint32_t adjoint(std::span<const Word> s, std::span<Word> negated) const noexcept;

  // The id of the key, interning it when new.
  std::uint32_t intern(std::span<const Word> key);
  // The id of the key, or kAbsent.
  std::uint32_t find(std::span<const Word> key) const noexcept;
  static constexpr std::uint32_t kAbsent = 0xffffffffu;

 private:
  std::uint64_t hash(std::span<const Word> key) const noexcept;
  std::size_t slot_of(std::span<const Word> key) const noexcept;
  void rehash(std::size_t capacity);

  std::size_t sites_;
  std::uint32_t d_;
  unsigned bits_;         // per site and exponent
  std::size_t per_word_;  // sites in one word
  std::size_t words_;     // words of one exponent vector
  std::uint64_t hash_key_;
  std::size_t count_ = 0;
  std::vector<Word> keys_;
  std::vector<std::uint32_t> slots_;  // id + 1, or 0 for an empty slot
};

// A linear combination of strings of one StringSet: ids distinct, coefficients of the W(a, b).
struct StringSum {
  std::vector<std::uint32_t> ids;
  std::vector<Complex> values;
};

// Sums of strings of one set, e.g. a basis or a list of generators.
struct StringSums {
  StringSet strings;
  std::vector<StringSum> sums;
};

// The terms of `sum`, summed where ids repeat and without exact zeros, in increasing id order.
void merge_terms(StringSum& sum);

// sqrt(sum |c|^2): the norm of a sum under <A, B> = Re tr(A^H B) / d^n.
double norm_of(const StringSum& sum);

// The sums as sparse vectors over the set's strings (coordinate u: string u), and back.
SparseVectors vectors_of(const StringSums& sums);
StringSums sums_of(const SparseVectors& vectors, const StringSet& strings);

// A power of two that brings the largest coefficient part of a sum near 1: the kind and the span
// of a sum are decided on its scaled coefficients, the same at any scale.
double unit_scale(const StringSum& sum);

}  // namespace gorvu
