#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/complex.hpp"
#include "core/coordinate_vector.hpp"
#include "operators/operator_kind.hpp"
#include "strings/string_form.hpp"
#include "strings/string_set.hpp"

namespace gorvu {

// The terms of a sum with the packed keys of their strings, which stay valid while new strings
// are interned: value e belongs to the key at keys[e * key_words()].
struct KeyedSum {
  std::vector<Complex> values;
  std::vector<Word> keys;
};

// Sums of strings of one kind as Hermitian sums H = G (Hermitian kind) or H = -iG (anti-Hermitian
// kind), in real coordinates whose dot product is Re tr(H1^H H2) / d^n.
//
// A Hermitian sum has c_(-u) = conj(c_u) w^m(u) (m(u) = a . b mod d, the exponent of
// W(u)^H = w^m W(-u)), so each pair of strings u and -u carries two real coordinates, sqrt 2 times
// the real and imaginary parts of the coefficient of the one of the two whose key is smaller (the
// pair's representative), and a string that is its own mirror (every string of Pauli letters,
// and for even d those whose powers are 0 or d/2) carries one: s with c_u = s (m = 0) or
// c_u = i s (m = d/2). Coordinates come from the Hermitian part (G + G^H) / 2, so a sum that is
// Hermitian only to rounding gives exactly Hermitian coordinates, and only representatives are
// interned.
class StringOperators {
 public:
  using Element = KeyedSum;
  static constexpr bool kGrowing = true;

  StringOperators(const StringSums& operators, const StringForm& form, OperatorKind kind);

  std::size_t input_count() const { return operators_.sums.size(); }
  std::size_t coordinates() const { return slot_owner_.size(); }
  bool traceless() const;
  // d^(2n), or the largest 64-bit value when that does not fit.
  std::uint64_t ambient_dimension() const;

  void input(std::size_t k, CoordinateVector& c);
  Element element(const CoordinateVector& c, bool dense, double norm);
  void bracket(const Element& a, const Element& b, CoordinateVector& c);
  void remove_trace(CoordinateVector& c, bool dense);

  // The sum of coordinates (slot, value) pairs, slots ascending, in the operators' kind, over
  // strings(); mirror strings are interned as needed.
  StringSum to_operator(std::span<const std::uint32_t> slots, std::span<const double> values);
  const StringSet& strings() const { return strings_; }

 private:
  // What a string met so far is to the coordinates: the first slot of its pair, whether it is its
  // own mirror or the other string of a pair (not the representative), and m.
  struct Met {
    std::uint32_t first_slot;
    bool self_mirror;
    bool mirrored;
    std::uint32_t exponent;
  };
  static constexpr std::uint32_t kNone = 0xffffffffu;

  // c += the coordinates of the Hermitian part of value W(key).
  void add_term(std::span<const Word> key, Complex value, CoordinateVector& c);
  // The string of the key, interned, with its pair's coordinates when it is new: a products'
  // string is met many times, its mirror worked out once.
  const Met& meet(std::span<const Word> key);
  // Gives the representative `id` its coordinates.
  void give_slots(std::uint32_t id, bool self_mirror, std::uint32_t exponent);
  // term(key, coefficient) for both strings of the pair of representative `id` with coordinates
  // x and y (y unused for a string that is its own mirror).
  template <typename Term>
  void terms_of(std::uint32_t id, double x, double y, Term term);
  // terms_of for the pairs of coordinates (slot, value), slots ascending.
  template <typename Term>
  void terms_of(std::span<const std::uint32_t> slots, std::span<const double> values, Term term);

  const StringSums& operators_;
  StringForm form_;
  OperatorKind kind_;
  std::vector<Complex> phases_;
  StringSet strings_;
  std::vector<Met> met_;                   // by id; first_slot kNone for strings not met yet
  std::vector<std::uint32_t> slot_owner_;  // the representative whose pair holds each slot
  std::uint32_t identity_slot_ = kNone;
  std::vector<Word> mirror_;
  std::vector<Word> product_;
};

}  // namespace gorvu
