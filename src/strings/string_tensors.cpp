#include <algorithm>
#include <cmath>

#include "core/touched_vector.hpp"
#include "expansion/pair_expansion.hpp"
#include "strings/strings.hpp"
#include "tensors/tensor_expansion.hpp"

namespace gorvu {

namespace {

// The least-squares expansion of targets over the distinct strings of a basis whose elements
// share no string: then the basis is orthogonal, and each coefficient is one inner product over
// the strings of its element divided by that element's squared norm.
class OrthogonalProjection {
 public:
  // Nothing when two elements share a string.
  static std::optional<OrthogonalProjection> analyse(const StringSums& basis) {
    OrthogonalProjection projection(basis);
    for (std::size_t k = 0; k < basis.sums.size(); ++k) {
      const StringSum& sum = basis.sums[k];
      for (std::size_t e = 0; e < sum.ids.size(); ++e) {
        if (projection.owner_[sum.ids[e]] != kNone) return std::nullopt;
        projection.owner_[sum.ids[e]] = static_cast<std::uint32_t>(k);
        projection.conjugate_[sum.ids[e]] = conjugate(sum.values[e]);
      }
    }
    return projection;
  }

  // The coefficients that are not negligible, in increasing index order.
  std::span<const Coefficient> project(const TouchedVector& target) {
    for (std::size_t u : target.touched()) {
      inner_products_.add(owner_[u], multiply(conjugate_[u], target[u]));
    }
    kept_.clear();
    for (std::size_t k : inner_products_.touched()) {
      if (!(norm_[k] > cutoff_)) continue;
      const Complex x = scaled(inner_products_[k], 1.0 / (norm_[k] * norm_[k]));
      if (!is_negligible(x)) kept_.push_back({k, x});
    }
    inner_products_.clear();
    std::sort(kept_.begin(), kept_.end(),
              [](const Coefficient& a, const Coefficient& b) { return a.index < b.index; });
    return kept_;
  }

 private:
  static constexpr std::uint32_t kNone = 0xffffffffu;

  explicit OrthogonalProjection(const StringSums& basis)
      : owner_(basis.strings.size(), kNone),
        conjugate_(basis.strings.size()),
        inner_products_(basis.sums.size()) {
    double largest = 0.0;
    for (const StringSum& sum : basis.sums) {
      norm_.push_back(norm_of(sum));
      largest = std::max(largest, norm_.back());
    }
    // the rank rule over the strings as coordinates: singular values (here the norms) up to
    // rank_tolerance times the largest count as zero
    cutoff_ = rank_tolerance(basis.strings.size(), basis.sums.size()) * largest;
  }

  std::vector<std::uint32_t> owner_;
  std::vector<Complex> conjugate_;
  std::vector<double> norm_;
  double cutoff_ = 0.0;
  TouchedVector inner_products_;
  std::vector<Coefficient> kept_;
};

// Forms [B_i, B_j] or {B_i, B_j} (less I/d^n when i = j) over the strings of the basis; terms on
// other strings are orthogonal to every basis element and leave the coefficients unchanged.
class PairTargets {
 public:
  PairTargets(const StringSums& basis, std::span<const Complex> phases, PairProduct kind)
      : basis_(basis),
        phases_(phases),
        anti_(kind == PairProduct::AntiCommutator),
        target_(basis.strings.size()),
        product_(basis.strings.blank_key()),
        identity_(basis.strings.find(basis.strings.blank_key())),
        identity_share_(std::pow(static_cast<double>(basis.strings.d()),
                                 -static_cast<double>(basis.strings.sites()))) {}

  const TouchedVector& form(std::size_t i, std::size_t j) {
    target_.clear();
    const StringSet& strings = basis_.strings;
    const StringSum& left = basis_.sums[i];
    const StringSum& right = basis_.sums[j];
    for (std::size_t e = 0; e < left.ids.size(); ++e) {
      const auto s = strings.key(left.ids[e]);
      for (std::size_t f = 0; f < right.ids.size(); ++f) {
        const auto t = strings.key(right.ids[f]);
        const std::uint32_t backward = strings.phase_exponent(t, s);
        const std::uint32_t forward = strings.multiply(s, t, product_);
        if (!anti_ && forward == backward) continue;
        const std::uint32_t u = strings.find(product_);
        if (u == StringSet::kAbsent) continue;
        const Complex phase = anti_ ? add(phases_[forward], phases_[backward])
                                    : subtract(phases_[forward], phases_[backward]);
        target_.add(u, multiply(multiply(left.values[e], right.values[f]), phase));
      }
    }
    if (anti_ && i == j && identity_ != StringSet::kAbsent) {
      target_.add(identity_, Complex{-identity_share_, 0.0});
    }
    return target_;
  }

 private:
  const StringSums& basis_;
  std::span<const Complex> phases_;
  bool anti_;
  TouchedVector target_;
  std::vector<Word> product_;
  std::uint32_t identity_;
  double identity_share_;
};

CoefficientTensor string_tensor(const StringSums& basis, const StringForm& form, PairProduct kind,
                                const Poll& poll) {
  const std::vector<Complex> phases = phases_of(form);
  const std::size_t n = basis.sums.size();
  auto projection = OrthogonalProjection::analyse(basis);
  if (!projection) {
    reject_value(
        "the basis elements share strings; tensors of such bases are computed from their "
        "matrices: pass them as matrices");
  }
  PairTargets targets(basis, phases, kind);
  const bool anti = kind == PairProduct::AntiCommutator;
  return tensor_of_pairs(n, kind, [&](const PairSink& sink) {
    for (std::size_t i = 0; i < n; ++i) {
      poll();
      for (std::size_t j = anti ? i : i + 1; j < n; ++j) {
        const auto kept = projection->project(targets.form(i, j));
        if (!kept.empty()) sink(i, j, kept);
      }
    }
  });
}

}  // namespace

CoefficientTensor string_structure_tensor(const StringSums& basis, const StringForm& form,
                                          const Poll& poll) {
  return string_tensor(basis, form, PairProduct::Commutator, poll);
}

CoefficientTensor string_d_tensor(const StringSums& basis, const StringForm& form,
                                  const Poll& poll) {
  return string_tensor(basis, form, PairProduct::AntiCommutator, poll);
}

}  // namespace gorvu
