/*
 * Holds sums of strings in real coordinates whose slots are handed out as strings are first met.
 * meet gives a self-mirror string one slot and a mirror pair two, add_term folds a coefficient
 * into them, and terms_of turns slots back into strings. bracket feeds its products through
 * add_term, so it can meet new strings and lengthen the coordinate vector. met_, slot_owner_ and
 * the scratch key mirror_ are shared by these steps, so the order of calls fixes the slot numbers.
 */
#include "operators/string_operators.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/memory.hpp"
#include "core/norms.hpp"
#include "strings/product_terms.hpp"

namespace gorvu {

namespace {

constexpr double kHalfSqrt2 = 0.7071067811865476;
// A sum whose identity coefficient is at most this against its norm is traceless to rounding.
constexpr double kTraceless = 0x1p-40;

}  // namespace

StringOperators::StringOperators(const StringSums& operators, const StringForm& form,
                                 OperatorKind kind)
    : operators_(operators),
      form_(form),
      kind_(kind),
      phases_(phases_of(form)),
      strings_(operators.strings),
      met_(operators.strings.size(), {kNone, false, false, 0}),
      mirror_(strings_.blank_key()),
      product_(strings_.blank_key()) {}

bool StringOperators::traceless() const {
  // The blank key is the identity, the one string with a trace. If the set lacks it, every sum is
  // traceless.
  const std::uint32_t identity = operators_.strings.find(operators_.strings.blank_key());
  if (identity == StringSet::kAbsent) return true;
  for (const StringSum& sum : operators_.sums) {
    const auto found = std::lower_bound(sum.ids.begin(), sum.ids.end(), identity);
    if (found == sum.ids.end() || *found != identity) continue;
    const double scale = unit_scale(sum);
    const double trace =
        std::sqrt(squared_modulus(scaled(sum.values[found - sum.ids.begin()], scale)));
    if (trace > kTraceless * (norm_of(sum) * scale)) return false;
  }
  return true;
}

std::uint64_t StringOperators::ambient_dimension() const {
  std::uint64_t dimension = 1;
  // Each site contributes d^2, hence two factors per site: d = 2 with 3 sites gives 2^6 = 64.
  for (std::size_t site = 0; site < 2 * strings_.sites(); ++site) {
    if (!checked_multiply(dimension, strings_.d(), dimension)) {
      return std::numeric_limits<std::uint64_t>::max();
    }
  }
  return dimension;
}

void StringOperators::give_slots(std::uint32_t id, bool self_mirror, std::uint32_t exponent) {
  // The current end of slot_owner_ is the first free slot, so it is read before the pushes. With
  // five slots taken, a self-mirror string gets slot 5, and a pair gets 5 and 6, both owned by its
  // representative.
  met_[id] = {static_cast<std::uint32_t>(slot_owner_.size()), self_mirror, false, exponent};
  const std::span<const Word> key = strings_.key(id);
  if (std::all_of(key.begin(), key.end(), [](Word w) { return w == 0; })) {
    identity_slot_ = met_[id].first_slot;
  }
  require_memory(slot_owner_.size() + 2, sizeof(std::uint32_t));
  slot_owner_.push_back(id);
  if (!self_mirror) slot_owner_.push_back(id);
}

// The returned reference points into met_, which a later call may resize, so use it before meeting
// another string. The call may also overwrite mirror_, so key must not be a view of it.
const StringOperators::Met& StringOperators::meet(std::span<const Word> key) {
  const std::uint32_t id = strings_.intern(key);
  if (id < met_.size() && met_[id].first_slot != kNone) return met_[id];
  if (strings_.size() > met_.size()) {
    met_.resize(std::max<std::size_t>(strings_.size() + 1, 2 * met_.size()),
                {kNone, false, false, 0});
  }
  if (strings_.d() == 2) {
    // every Pauli string is its own mirror
    give_slots(id, true, strings_.phase_exponent(key, key));
    return met_[id];
  }
  const std::uint32_t exponent = strings_.adjoint(key, mirror_);
  const bool self_mirror = std::equal(key.begin(), key.end(), mirror_.begin());
  // The lesser key of a pair is its representative, whichever string arrives first, so the meaning
  // of the two coordinates does not depend on the order of arrival.
  if (self_mirror ||
      std::lexicographical_compare(key.begin(), key.end(), mirror_.begin(), mirror_.end())) {
    give_slots(id, self_mirror, exponent);
    return met_[id];
  }
  // the other string of a pair whose representative is its mirror
  const std::uint32_t representative = strings_.intern(mirror_);
  // The second intern adds at most one string and met_ already covered the others, so doubling is
  // enough.
  if (strings_.size() > met_.size()) met_.resize(2 * met_.size(), {kNone, false, false, 0});
  // One exponent serves both strings of the pair: negating a and b leaves a . b unchanged modulo
  // d. For d = 3, a = 1, b = 2 and the mirror's a = 2, b = 1 both give 2.
  if (met_[representative].first_slot == kNone) give_slots(representative, false, exponent);
  met_[id] = {met_[representative].first_slot, false, true, exponent};
  return met_[id];
}

void StringOperators::add_term(std::span<const Word> key, Complex value, CoordinateVector& c) {
  const Met& met = meet(key);
  // meet may just have handed out slots beyond the end of c, so c grows before anything is added.
  if (c.values.size() < slot_owner_.size()) {
    c.grow(std::max(slot_owner_.size(), 2 * c.values.size()));
  }
  if (met.self_mirror) {
    // c_u = s for m = 0 and i s for m = d / 2, the only exponents of such strings
    c.add(met.first_slot, met.exponent == 0 ? value.real() : value.imag());
    return;
  }
  // the mirror's coefficient adds conj(c_(-u)) w^m to the representative's
  const Complex z = met.mirrored ? multiply(conjugate(value), phases_[met.exponent]) : value;
  // Each string of a pair brings half. With coefficient 3 + 4i and m = 0, the mirror holds 3 - 4i
  // and also yields z = 3 + 4i, so the slots reach 3 sqrt 2 and 4 sqrt 2. Their squares sum to 50
  // = 25 + 25, the squared size of both coefficients.
  c.add(met.first_slot, kHalfSqrt2 * z.real());
  c.add(met.first_slot + 1, kHalfSqrt2 * z.imag());
}

void StringOperators::input(std::size_t k, CoordinateVector& c) {
  const StringSum& sum = operators_.sums[k];
  const double scale = unit_scale(sum);
  for (std::size_t e = 0; e < sum.ids.size(); ++e) {
    // The ids number the operators' own set, so the key is fetched there and add_term looks it up
    // again in strings_.
    add_term(operators_.strings.key(sum.ids[e]),
             hermitian_form(kind_, scaled(sum.values[e], scale)), c);
  }
}

// Undoes add_term for one representative. The second key passed to term is a view of mirror_, so
// term must use or copy it before anything overwrites that scratch.
template <typename Term>
void StringOperators::terms_of(std::uint32_t id, double x, double y, Term term) {
  const Met& r = met_[id];
  if (r.self_mirror) {
    term(strings_.key(id), r.exponent == 0 ? Complex{x, 0.0} : Complex{0.0, x});
    return;
  }
  const Complex c{kHalfSqrt2 * x, kHalfSqrt2 * y};
  term(strings_.key(id), c);
  strings_.adjoint(strings_.key(id), mirror_);
  term(std::span<const Word>(mirror_), multiply(conjugate(c), phases_[r.exponent]));
}

// Slots of one string must be adjacent, as ascending order makes them; otherwise term would run
// twice for a string. A slot left out counts as zero.
template <typename Term>
void StringOperators::terms_of(std::span<const std::uint32_t> slots, std::span<const double> values,
                               Term term) {
  for (std::size_t e = 0; e < slots.size();) {
    const std::uint32_t id = slot_owner_[slots[e]];
    const Met& r = met_[id];
    double x = 0.0;
    double y = 0.0;
    for (; e < slots.size() && slot_owner_[slots[e]] == id; ++e) {
      (slots[e] == r.first_slot ? x : y) = values[e];
    }
    terms_of(id, x, y, term);
  }
}

KeyedSum StringOperators::element(const CoordinateVector& c, bool dense, double norm) {
  std::vector<std::uint32_t> slots;
  std::vector<double> values;
  if (dense) {
    for (std::size_t p = 0; p < c.values.size(); ++p) {
      if (c.values[p] != 0.0) slots.push_back(static_cast<std::uint32_t>(p));
    }
  } else {
    for (std::uint32_t p : c.slots) {
      if (c.values[p] != 0.0) slots.push_back(p);
    }
    // The listed slots need not ascend, and terms_of relies on a pair's two slots being
    // neighbours. The dense scan ascends already.
    std::sort(slots.begin(), slots.end());
  }
  for (std::uint32_t p : slots) values.push_back(c.values[p] / norm);
  KeyedSum element;
  terms_of(slots, values, [&](std::span<const Word> key, Complex value) {
    element.values.push_back(value);
    // Keys lie end to end in the order of values, so term e starts at e * key_words(), which is
    // how bracket reads them.
    element.keys.insert(element.keys.end(), key.begin(), key.end());
  });
  return element;
}

// The factor i goes onto the coefficients of A, since i [A, B] = [iA, B]. Each product term goes
// straight into c through add_term.
void StringOperators::bracket(const KeyedSum& a, const KeyedSum& b, CoordinateVector& c) {
  const std::size_t words = strings_.key_words();
  // i [A, B]
  product_terms(
      strings_, phases_, false, a.values.size(),
      [&](std::size_t e) {
        return KeyedTerm{std::span<const Word>(a.keys.data() + e * words, words),
                         times_i(a.values[e])};
      },
      b.values.size(),
      [&](std::size_t f) {
        return KeyedTerm{std::span<const Word>(b.keys.data() + f * words, words), b.values[f]};
      },
      product_, [&](std::span<const Word> key, Complex value) { add_term(key, value, c); });
  remove_trace(c, false);  // a commutator is traceless: any identity term is rounding
}

void StringOperators::remove_trace(CoordinateVector& c, bool) {
  // The identity is its own mirror and owns a single slot, so clearing that slot removes the whole
  // trace, dense or not. The bound check covers a c that does not reach it.
  if (identity_slot_ < c.values.size()) c.values[identity_slot_] = 0.0;
}

StringSum StringOperators::to_operator(std::span<const std::uint32_t> slots,
                                       std::span<const double> values) {
  StringSum sum;
  terms_of(slots, values, [&](std::span<const Word> key, Complex value) {
    sum.ids.push_back(strings_.intern(key));
    // The mirror relation used by terms_of holds for the Hermitian form, so the change to the
    // operators' kind comes after it. Terms arrive in slot order rather than id order, which
    // merge_terms then deals with.
    sum.values.push_back(operator_form(kind_, value));
  });
  merge_terms(sum);
  return sum;
}

}  // namespace gorvu
