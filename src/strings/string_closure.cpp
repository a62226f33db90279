#include <algorithm>
#include <string>
#include <vector>

#include "closure/closure_rules.hpp"
#include "closure/closure_space.hpp"
#include "closure/operator_kind.hpp"
#include "core/blas.hpp"
#include "core/norms.hpp"
#include "strings/product_terms.hpp"
#include "strings/strings.hpp"

namespace gorvu {

namespace {

// A sum with the packed keys of its strings beside it, which stay valid while new strings are
// interned.
struct KeyedSum {
  StringSum sum;
  std::vector<Word> keys;
};

class StringClosure {
 public:
  StringClosure(const StringSums& generators, std::span<const Complex> phases, OperatorKind kind,
                std::optional<std::size_t> max_dim, const blas::ThreadScope& scope)
      : generators_(generators),
        strings_(generators.strings),
        phases_(phases),
        kind_(kind),
        max_dim_(max_dim),
        space_(2 * strings_.size(), scope, ClosureSpace::Coordinates::Growing),
        candidate_(2 * strings_.size()),
        product_(strings_.blank_key()) {}

  // The span of the generators, in their order: each relative to its own norm.
  void add_generators() {
    // H = G for Hermitian generators, -iG for anti-Hermitian ones
    const Complex factor =
        kind_ == OperatorKind::Hermitian ? Complex{1.0, 0.0} : Complex{0.0, -1.0};
    for (const StringSum& g : generators_.sums) {
      const double scale = unit_scale(g);
      const Complex scaled_factor = scaled(factor, scale);
      for (std::size_t e = 0; e < g.ids.size(); ++e) {
        add(g.ids[e], multiply(scaled_factor, g.values[e]));
      }
      accept(kNewDirection * (norm_of(g) * scale));
    }
    spanning_ = space_.size();
  }

  void close(const Poll& poll) {
    close_by_brackets(
        spanning_, [&] { return space_.size(); }, [&](std::size_t v) { return keyed(v); },
        [&](const KeyedSum& s, const KeyedSum& x) {
          add_bracket(s, x);
          accept(kNewDirection);
        },
        poll);
  }

  StringSums basis() const {
    // back to the generators' kind: X = iH for anti-Hermitian ones
    const Complex factor = kind_ == OperatorKind::Hermitian ? Complex{1.0, 0.0} : Complex{0.0, 1.0};
    StringSums result{strings_, {}};
    for (std::size_t v = 0; v < space_.size(); ++v) {
      StringSum sum = sum_of(v);
      for (Complex& c : sum.values) c = multiply(factor, c);
      result.sums.push_back(std::move(sum));
    }
    return result;
  }

 private:
  // Coordinates 2u and 2u + 1 hold the real and imaginary parts of the coefficient of string u.
  void add(std::uint32_t id, Complex value) {
    candidate_.add(2 * std::size_t{id}, value.real());
    candidate_.add(2 * std::size_t{id} + 1, value.imag());
  }

  void accept(double threshold) {
    space_.offer(candidate_, threshold);
    candidate_.clear(space_.dense());
    check_max_dim(max_dim_, space_.size());
  }

  // candidate += i [A, B]
  void add_bracket(const KeyedSum& left, const KeyedSum& right) {
    const std::size_t words = strings_.key_words();
    const auto term = [&](const KeyedSum& sum, std::size_t e, Complex factor) {
      return KeyedTerm{std::span<const Word>(sum.keys.data() + e * words, words),
                       multiply(factor, sum.sum.values[e])};
    };
    product_terms(
        strings_, phases_, false, left.sum.ids.size(),
        [&](std::size_t e) { return term(left, e, Complex{0.0, 1.0}); }, right.sum.ids.size(),
        [&](std::size_t f) {
          return KeyedTerm{std::span<const Word>(right.keys.data() + f * words, words),
                           right.sum.values[f]};
        },
        product_,
        [&](std::span<const Word> key, Complex value) {
          const std::uint32_t id = strings_.intern(key);
          if (2 * strings_.size() > candidate_.values.size()) {
            const std::size_t coordinates =
                std::max(2 * strings_.size(), 2 * candidate_.values.size());
            candidate_.grow(coordinates);
            space_.grow(coordinates);
          }
          add(id, value);
        });
  }

  StringSum sum_of(std::size_t v) const {
    std::vector<std::uint32_t> slots;
    std::vector<double> values;
    space_.vector(v, slots, values);
    StringSum sum;
    for (std::size_t e = 0; e < slots.size(); ++e) {
      const std::uint32_t id = slots[e] / 2;
      if (sum.ids.empty() || sum.ids.back() != id) {
        sum.ids.push_back(id);
        sum.values.push_back({0.0, 0.0});
      }
      Complex& c = sum.values.back();
      c = slots[e] % 2 == 0 ? Complex{values[e], c.imag()} : Complex{c.real(), values[e]};
    }
    return sum;
  }

  KeyedSum keyed(std::size_t v) const {
    KeyedSum keyed{sum_of(v), {}};
    for (std::uint32_t id : keyed.sum.ids) {
      const auto key = strings_.key(id);
      keyed.keys.insert(keyed.keys.end(), key.begin(), key.end());
    }
    return keyed;
  }

  const StringSums& generators_;
  StringSet strings_;
  std::span<const Complex> phases_;
  OperatorKind kind_;
  std::optional<std::size_t> max_dim_;
  ClosureSpace space_;
  Candidate candidate_;
  std::vector<Word> product_;
  std::size_t spanning_ = 0;
};

}  // namespace

StringSums string_lie_closure(const StringSums& generators, const StringForm& form,
                              std::optional<std::size_t> max_dim, const Poll& poll) {
  const std::vector<Complex> phases = phases_of(form);
  const OperatorKind kind = kind_of_sums(generators, form, "generators", "the generators mix");
  if (kind == OperatorKind::Zero) return {generators.strings, {}};  // only zeros: the zero algebra
  const blas::ThreadScope scope;
  StringClosure closure(generators, phases, kind, max_dim, scope);
  closure.add_generators();
  closure.close(poll);
  return closure.basis();
}

}  // namespace gorvu
