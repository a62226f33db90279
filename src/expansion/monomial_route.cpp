#include "expansion/monomial_route.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/norms.hpp"
#include "expansion/sketch.hpp"

namespace gorvu {

namespace {

constexpr std::size_t kDenseCompositionLimit = 1024;

// The basis as maps: row r of matrix k holds values(k)[r] in column columns(k)[r]. Matrices with
// the same map share a pattern number.
class MonomialBasis {
 public:
  struct Composition {
    std::int32_t product;  // pattern of X Y, or -1 when no basis matrix follows it
    bool commute;          // X Y and Y X follow the same map
  };

  explicit MonomialBasis(const SparseBasis& basis);

  std::size_t dimension() const { return d_; }
  const std::uint32_t* columns(std::size_t k) const { return columns_.data() + k * d_; }
  const Complex* values(std::size_t k) const { return values_.data() + k * d_; }
  std::uint32_t pattern(std::size_t k) const { return pattern_of_[k]; }
  std::size_t pattern_count() const { return representative_.size(); }
  bool is_identity(std::int32_t pattern) const { return pattern == identity_; }

  // For X of pattern x and Y of pattern y: the pattern of X Y and whether Y X follows it too.
  Composition compose(std::uint32_t x, std::uint32_t y);

 private:
  std::int32_t find_pattern(const std::vector<std::uint32_t>& map) const;
  std::uint64_t hash_of(const std::uint32_t* map) const;

  std::size_t d_;
  std::vector<std::uint32_t> columns_;
  std::vector<Complex> values_;
  std::vector<std::uint32_t> pattern_of_;
  std::vector<std::uint32_t> representative_;  // a matrix of each pattern
  std::unordered_multimap<std::uint64_t, std::uint32_t> patterns_by_hash_;
  std::int32_t identity_ = -1;
  std::vector<Composition> dense_memo_;  // when the patterns are few
  std::vector<unsigned char> dense_known_;
  std::unordered_map<std::uint64_t, Composition> memo_;
  std::vector<std::uint32_t> scratch_;
};

MonomialBasis::MonomialBasis(const SparseBasis& basis)
    : d_(basis.dimension()),
      columns_(basis.size() * d_),
      values_(basis.size() * d_),
      pattern_of_(basis.size()) {
  for (std::size_t k = 0; k < basis.size(); ++k) {
    basis.for_each_entry(k, [&](std::size_t r, const SparseEntry& e) {
      columns_[k * d_ + r] = e.column;
      values_[k * d_ + r] = e.value;
    });
    const std::vector<std::uint32_t> map(columns(k), columns(k) + d_);
    std::int32_t pattern = find_pattern(map);
    if (pattern < 0) {
      pattern = static_cast<std::int32_t>(representative_.size());
      representative_.push_back(static_cast<std::uint32_t>(k));
      patterns_by_hash_.emplace(hash_of(map.data()), static_cast<std::uint32_t>(pattern));
      bool identity = true;
      for (std::size_t r = 0; r < d_ && identity; ++r) identity = map[r] == r;
      if (identity) identity_ = pattern;
    }
    pattern_of_[k] = static_cast<std::uint32_t>(pattern);
  }
  const std::size_t count = pattern_count();
  if (count <= kDenseCompositionLimit) {
    dense_memo_.resize(count * count);
    dense_known_.assign(count * count, 0);
  }
}

std::uint64_t MonomialBasis::hash_of(const std::uint32_t* map) const {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::size_t r = 0; r < d_; ++r) hash = (hash ^ map[r]) * 0x100000001b3ULL;
  return hash;
}

std::int32_t MonomialBasis::find_pattern(const std::vector<std::uint32_t>& map) const {
  const auto [first, last] = patterns_by_hash_.equal_range(hash_of(map.data()));
  for (auto candidate = first; candidate != last; ++candidate) {
    const std::uint32_t* other = columns(representative_[candidate->second]);
    if (std::equal(map.begin(), map.end(), other))
      return static_cast<std::int32_t>(candidate->second);
  }
  return -1;
}

MonomialBasis::Composition MonomialBasis::compose(std::uint32_t x, std::uint32_t y) {
  const std::size_t slot = std::size_t{x} * pattern_count() + y;
  if (!dense_memo_.empty() && dense_known_[slot]) return dense_memo_[slot];
  if (dense_memo_.empty()) {
    if (const auto found = memo_.find(slot); found != memo_.end()) return found->second;
  }
  const std::uint32_t* sx = columns(representative_[x]);
  const std::uint32_t* sy = columns(representative_[y]);
  scratch_.resize(d_);
  bool commute = true;
  for (std::size_t r = 0; r < d_; ++r) {
    scratch_[r] = sy[sx[r]];
    commute = commute && scratch_[r] == sx[sy[r]];
  }
  const Composition composition{find_pattern(scratch_), commute};
  if (!dense_memo_.empty()) {
    dense_memo_[slot] = composition;
    dense_known_[slot] = 1;
  } else {
    memo_.emplace(slot, composition);
  }
  return composition;
}

class MonomialExpansion {
 public:
  MonomialExpansion(const SparseBasis& basis, SparseProjection& projection, PairProduct kind)
      : basis_(basis),
        monomial_(basis),
        projection_(projection),
        kind_(kind),
        d_(basis.dimension()),
        keys_(monomial_.pattern_count()),
        sketch_rows_(sketch_rows(d_)),
        weight_first_(d_),
        weight_second_(d_),

        product_(d_),
        target_(d_ * d_) {
    for (std::size_t r = 0; r < d_; ++r) {
      weight_first_[r] = {random_unit(5, r), random_unit(6, r)};
      weight_second_[r] = {random_unit(7, r), random_unit(8, r)};
    }
    for (std::size_t k = 0; k < basis.size(); ++k) {
      if (!projection.is_single_term(k)) continue;
      const auto [first, second] = sketch(monomial_.values(k));
      if (second != Complex{0.0, 0.0}) {
        keys_[monomial_.pattern(k)].add(divide(first, second), static_cast<std::uint32_t>(k));
      }
    }
    for (KeyTable& table : keys_) table.finish();
  }

  void expand_pair(std::size_t i, std::size_t j, const PairSink& sink) {
    kept_.clear();
    if (!expand_as_monomial(i, j)) expand_in_general(i, j);
    if (!kept_.empty()) sink(i, j, kept_);
  }

 private:
  // The two sketches of a matrix given by its values row by row. Every row of a monomial target
  // holds an entry, so a spread of rows sees all of them that matter.
  std::pair<Complex, Complex> sketch(const Complex* values) const {
    Complex first{0.0, 0.0};
    Complex second{0.0, 0.0};
    for (std::size_t r = 0; r < d_; r += sketch_rows_) {
      first = add(first, multiply(weight_first_[r], values[r]));
      second = add(second, multiply(weight_second_[r], values[r]));
    }
    return {first, second};
  }
  static std::size_t sketch_rows(std::size_t d) { return d <= 32 ? 1 : d / 16; }

  bool expand_as_monomial(std::size_t i, std::size_t j);
  bool match_single_term(std::int32_t pattern, double norm);
  void expand_in_general(std::size_t i, std::size_t j);

  const SparseBasis& basis_;
  MonomialBasis monomial_;
  SparseProjection& projection_;
  PairProduct kind_;
  std::size_t d_;
  std::vector<KeyTable> keys_;  // per pattern
  std::size_t sketch_rows_;     // the step between the rows that the sketches read
  std::vector<Complex> weight_first_;
  std::vector<Complex> weight_second_;
  std::vector<Complex> product_;  // the target, row by row, when it is monomial
  TouchedVector target_;
  std::vector<Coefficient> kept_;
};

// B_i B_j -+ B_j B_i row by row when both follow one map; false when the target is of another kind
// or is not one basis matrix times a number. One pass forms the target, its norm and its sketches.
bool MonomialExpansion::expand_as_monomial(std::size_t i, std::size_t j) {
  const bool commutator = kind_ == PairProduct::Commutator;
  const MonomialBasis::Composition composition =
      monomial_.compose(monomial_.pattern(i), monomial_.pattern(j));
  if (!composition.commute) return false;
  const bool with_identity = !commutator && i == j;
  if (with_identity && !monomial_.is_identity(composition.product)) return false;
  const std::uint32_t* si = monomial_.columns(i);
  const std::uint32_t* sj = monomial_.columns(j);
  const Complex* vi = monomial_.values(i);
  const Complex* vj = monomial_.values(j);
  const Complex share = identity_share(d_);
  double squares = 0.0;
  for (std::size_t r = 0; r < d_; ++r) {
    const Complex p = multiply(vi[r], vj[si[r]]);
    const Complex q = multiply(vj[r], vi[sj[r]]);
    Complex t = commutator ? subtract(p, q) : add(p, q);
    if (with_identity) t = subtract(t, share);
    product_[r] = t;
    squares += squared_modulus(t);
  }
  double norm = std::sqrt(squares);
  if (squares == 0.0 && std::all_of(product_.begin(), product_.end(),
                                    [](Complex t) { return t == Complex{0.0, 0.0}; })) {
    return true;  // the pair commutes (anti-commutes): no coefficient at all
  }
  if (!std::isfinite(squares) || !(squares > 1e-280)) {
    require_finite_target(kind_, i, j, product_);
    // without the overflow or underflow of the plain sum
    norm = norm_of(d_, [&](std::size_t r) { return product_[r]; });
  }
  if (!(norm > kProvablyNegligible * projection_.smallest_singular_value())) return true;
  return composition.product >= 0 && match_single_term(composition.product, norm);
}

// Whether the target is c B_k + R for a basis matrix k of its pattern, with R at rounding level:
// the least-squares coefficients are then c on B_k and at most |R| / (smallest singular value)
// elsewhere, which the bound makes negligible.
bool MonomialExpansion::match_single_term(std::int32_t pattern, double norm) {
  const auto [first, second] = sketch(product_.data());
  const std::optional<Complex> key = KeyTable::key_of(first, second, norm);
  if (!key) return false;
  return keys_[static_cast<std::size_t>(pattern)].find(*key, [&](std::uint32_t k) {
    const Complex* values = monomial_.values(k);
    // the projection on B_k: exact whenever the products are (Pauli strings, the 1 x 1 basis)
    Complex inner{0.0, 0.0};
    for (std::size_t r = 0; r < d_; ++r) {
      inner = add(inner, multiply(conjugate(values[r]), product_[r]));
    }
    const Complex c = scaled(inner, 1.0 / projection_.squared_norm(k));
    const auto rest_of = [&](std::size_t r) {
      return subtract(product_[r], multiply(c, values[r]));
    };
    if (!is_single_term_rest(norm_of(d_, rest_of), norm, projection_.smallest_singular_value())) {
      return false;
    }
    if (!is_negligible(c)) kept_.push_back({k, c});
    return true;
  });
}

void MonomialExpansion::expand_in_general(std::size_t i, std::size_t j) {
  form_pair_target(basis_, kind_, i, j, target_);
  const std::span<const Coefficient> kept = projection_.project(target_);
  kept_.assign(kept.begin(), kept.end());
  target_.clear();
}

}  // namespace

bool is_row_monomial(const SparseBasis& basis) {
  for (std::size_t k = 0; k < basis.size(); ++k) {
    if (basis.occupied_rows(k).size() != basis.dimension() ||
        basis.entries(k).size() != basis.dimension()) {
      return false;
    }
  }
  return true;
}

void expand_monomial(const SparseBasis& basis, SparseProjection& projection, PairProduct kind,
                     const Poll& poll, const PairSink& sink) {
  MonomialExpansion expansion(basis, projection, kind);
  const bool commutator = kind == PairProduct::Commutator;
  PollEvery polls(poll, kPairsBetweenPolls);
  for (std::size_t i = 0; i < basis.size(); ++i) {
    for (std::size_t j = commutator ? i + 1 : i; j < basis.size(); ++j) {
      polls.step();
      expansion.expand_pair(i, j, sink);
    }
  }
}

}  // namespace gorvu
