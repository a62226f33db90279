#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "core/blas.hpp"
#include "core/memory.hpp"
#include "core/norms.hpp"
#include "core/sparse_vectors.hpp"
#include "core/touched_vector.hpp"
#include "expansion/dense_solver.hpp"
#include "expansion/pair_expansion.hpp"
#include "expansion/sparse_projection.hpp"
#include "expansion/sparse_route.hpp"
#include "strings/product_terms.hpp"
#include "tensors/tensor_expansion.hpp"

namespace gorvu {

namespace {

// Forms [B_i, B_j] or {B_i, B_j} (less I/d^n when i = j) over the strings of the basis, with the
// squared norm of its part on other strings, which every basis element is orthogonal to.
class PairTargets {
 public:
  // For a basis given scaled by `factor`, the identity's share is scaled by its square.
  PairTargets(const StringSums& basis, std::span<const Complex> phases, PairProduct kind,
              double factor)
      : basis_(basis),
        phases_(phases),
        anti_(kind == PairProduct::AntiCommutator),
        target_(basis.strings.size()),
        product_(basis.strings.blank_key()),
        identity_share_(std::pow(static_cast<double>(basis.strings.d()),
                                 -static_cast<double>(basis.strings.sites())) *
                        factor * factor) {}

  const TouchedVector& form(std::size_t i, std::size_t j) {
    target_.clear();
    outside_keys_.clear();
    outside_values_.clear();
    const StringSet& strings = basis_.strings;
    const auto term_of = [&](const StringSum& sum) {
      return [&](std::size_t e) { return KeyedTerm{strings.key(sum.ids[e]), sum.values[e]}; };
    };
    const StringSum& left = basis_.sums[i];
    const StringSum& right = basis_.sums[j];
    product_terms(strings, phases_, anti_, left.ids.size(), term_of(left), right.ids.size(),
                  term_of(right), product_,
                  [&](std::span<const Word> key, Complex value) { add_term(key, value); });
    if (anti_ && i == j) add_term(strings.blank_key(), Complex{-identity_share_, 0.0});
    return target_;
  }

  // |the part of the last target outside the basis strings|^2: its terms summed string by string.
  double outside_squared_norm() {
    const std::size_t words = basis_.strings.key_words();
    order_.resize(outside_values_.size());
    for (std::size_t e = 0; e < order_.size(); ++e) order_[e] = e;
    const auto key = [&](std::size_t e) {
      return std::span<const Word>(outside_keys_.data() + e * words, words);
    };
    std::sort(order_.begin(), order_.end(), [&](std::size_t x, std::size_t y) {
      const auto a = key(x);
      const auto b = key(y);
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    });
    double squared_norm = 0.0;
    for (std::size_t e = 0; e < order_.size();) {
      Complex total = outside_values_[order_[e]];
      std::size_t next = e + 1;
      for (; next < order_.size() && std::ranges::equal(key(order_[next]), key(order_[e]));
           ++next) {
        total = add(total, outside_values_[order_[next]]);
      }
      squared_norm += squared_modulus(total);
      e = next;
    }
    return squared_norm;
  }

 private:
  void add_term(std::span<const Word> key, Complex value) {
    const std::uint32_t u = basis_.strings.find(key);
    if (u != StringSet::kAbsent) {
      target_.add(u, value);
    } else {
      outside_keys_.insert(outside_keys_.end(), key.begin(), key.end());
      outside_values_.push_back(value);
    }
  }

  const StringSums& basis_;
  std::span<const Complex> phases_;
  bool anti_;
  TouchedVector target_;
  std::vector<Word> product_;
  double identity_share_;
  std::vector<Word> outside_keys_;
  std::vector<Complex> outside_values_;
  std::vector<std::size_t> order_;
};

// Pairs (i, then j) as the tensors take them.
template <typename Visit>
void for_each_pair(std::size_t n, bool anti, const Poll& poll, Visit visit) {
  for (std::size_t i = 0; i < n; ++i) {
    poll();
    for (std::size_t j = anti ? i : i + 1; j < n; ++j) visit(i, j);
  }
}

// A coefficient that is 2^exponent times one found on the scaled basis, refused when that is
// beyond the double range.
void require_finite_coefficient(Complex x, PairProduct kind, std::size_t i, std::size_t j) {
  if (is_finite(x)) return;
  reject_value(std::string("a coefficient overflowed: the ") +
               (kind == PairProduct::Commutator ? "commutator" : "anti-commutator") +
               " of basis elements " + std::to_string(i) + " and " + std::to_string(j) +
               " has a coefficient beyond the double range");
}

Complex unscaled(Complex x, int exponent, PairProduct kind, std::size_t i, std::size_t j) {
  if (exponent == 0) return x;
  const Complex y{std::ldexp(x.real(), exponent), std::ldexp(x.imag(), exponent)};
  require_finite_coefficient(y, kind, i, j);
  return y;
}

// A basis whose overlaps the sparse projection cannot take: one dense system over the strings,
// solved for blocks of targets through BLAS. The basis is 2^-exponent times the caller's.
void expand_dense(const StringSums& basis, PairTargets& targets, PairProduct kind, int exponent,
                  const blas::ThreadScope& scope, const Poll& poll, const PairSink& sink) {
  const std::size_t m = basis.strings.size();
  const std::size_t n = basis.sums.size();
  DenseTargets dense(scope, vectors_of(basis));
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::vector<Complex> columns;
  std::vector<Complex> coefficients;
  std::vector<Coefficient> kept;
  const auto flush = [&] {
    coefficients.resize(pairs.size() * n);
    dense.solve(columns.data(), pairs.size(), coefficients.data());
    for (std::size_t t = 0; t < pairs.size(); ++t) {
      kept.clear();
      for (std::size_t k = 0; k < n; ++k) {
        const Complex x =
            unscaled(coefficients[t * n + k], exponent, kind, pairs[t].first, pairs[t].second);
        if (!is_negligible(x)) kept.push_back({k, x});
      }
      if (!kept.empty()) sink(pairs[t].first, pairs[t].second, kept);
    }
    pairs.clear();
    columns.clear();
  };
  for_each_pair(n, kind == PairProduct::AntiCommutator, poll, [&](std::size_t i, std::size_t j) {
    const TouchedVector& target = targets.form(i, j);
    columns.resize((pairs.size() + 1) * m, Complex{0.0, 0.0});
    for (std::size_t u : target.touched()) columns[pairs.size() * m + u] = target[u];
    pairs.emplace_back(i, j);
    if (pairs.size() == dense.block()) flush();
  });
  if (!pairs.empty()) flush();
}

// Pairs formed between two polls: a few milliseconds of string products, each pair of sums
// costing the product of their terms.
std::size_t pairs_between_polls(const StringSums& basis) {
  double terms = 0.0;
  for (const StringSum& sum : basis.sums) terms += static_cast<double>(sum.ids.size());
  const double mean = terms / static_cast<double>(std::max<std::size_t>(1, basis.sums.size()));
  return std::clamp<std::size_t>(static_cast<std::size_t>(double{1 << 18} / (mean * mean + 1.0)), 1,
                                 kPairsBetweenPolls);
}

// A power of two that brings a basis far from the unit range near 1 (1 inside it), so that its
// products neither overflow nor vanish; with the identity's share of an anti-commutator, which
// grows as its square, kept finite.
double basis_factor(const StringSums& basis, bool anti) {
  double largest = 0.0;
  for (const StringSum& sum : basis.sums) {
    for (Complex v : sum.values)
      largest = std::max({largest, std::abs(v.real()), std::abs(v.imag())});
  }
  if (largest == 0.0 || (largest > 0x1p-200 && largest < 0x1p200)) return 1.0;
  const double factor = unit_scale_of_largest(largest);
  return anti ? std::min(factor, 0x1p500) : factor;
}

CoefficientTensor string_tensor(const StringSums& given, const StringForm& form, PairProduct kind,
                                const Poll& poll) {
  const std::vector<Complex> phases = phases_of(form);
  const bool anti = kind == PairProduct::AntiCommutator;
  // the coefficients of the scaled basis are 2^-exponent times the caller's
  const double factor = basis_factor(given, anti);
  const int exponent = -std::ilogb(factor);
  std::optional<StringSums> scaled_basis;
  if (factor != 1.0) {
    scaled_basis.emplace(given);
    for (StringSum& sum : scaled_basis->sums) {
      for (Complex& v : sum.values) v = scaled(v, factor);
    }
  }
  const StringSums& basis = scaled_basis ? *scaled_basis : given;
  PairTargets targets(basis, phases, kind, factor);
  const std::size_t n = basis.sums.size();
  return tensor_of_pairs(n, kind, [&](const PairSink& sink) {
    const blas::ThreadScope scope;
    // the system's rows are the distinct strings of the basis
    auto projection =
        SparseProjection::analyse(vectors_of(basis), basis.strings.size(), scope, poll);
    if (!projection) {
      expand_dense(basis, targets, kind, exponent, scope, poll, sink);
      return;
    }
    std::vector<std::uint32_t> every_partner;
    const auto partners = [&](std::size_t, std::size_t first) -> const std::vector<std::uint32_t>& {
      every_partner.clear();
      for (std::size_t j = first; j < n; ++j)
        every_partner.push_back(static_cast<std::uint32_t>(j));
      return every_partner;
    };
    const auto form = [&](std::size_t i, std::size_t j) {
      const TouchedVector& target = targets.form(i, j);
      // a target with nothing on the basis strings is skipped: its outside part is never needed
      const double outside = target.touched().empty() ? 0.0 : targets.outside_squared_norm();
      return FormedTarget{target, outside};
    };
    // coefficients of a scaled basis may leave the double range once scaled back
    const PairSink checked = [&](std::size_t i, std::size_t j, std::span<const Coefficient> kept) {
      for (const Coefficient& c : kept) require_finite_coefficient(c.value, kind, i, j);
      sink(i, j, kept);
    };
    project_pairs(n, kind, *projection, partners, form, exponent, pairs_between_polls(basis), poll,
                  exponent != 0 ? checked : sink);
  });
}

}  // namespace

CoefficientTensor structure_tensor(const StringSums& basis, const StringForm& form,
                                   const Poll& poll) {
  return string_tensor(basis, form, PairProduct::Commutator, poll);
}

CoefficientTensor d_tensor(const StringSums& basis, const StringForm& form, const Poll& poll) {
  return string_tensor(basis, form, PairProduct::AntiCommutator, poll);
}

}  // namespace gorvu
