#include "expansion/sparse_projection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/blas.hpp"
#include "core/norms.hpp"

namespace gorvu {

namespace {

// Overlaps below this (relative to the two norms) are rounding of an exact zero.
constexpr double kOrthogonalTolerance = 1e-12;
// A Gram block whose eigenvalues spread more than this is left to the dense route: solving
// through it would lose more than rounding.
constexpr double kLargestGramCondition = 1e6;

class UnionFind {
 public:
  explicit UnionFind(std::size_t size) : parent_(size) {
    std::iota(parent_.begin(), parent_.end(), std::size_t{0});
  }
  std::size_t find(std::size_t x) {
    while (parent_[x] != x) x = parent_[x] = parent_[parent_[x]];
    return x;
  }
  void join(std::size_t x, std::size_t y) { parent_[find(x)] = find(y); }

 private:
  std::vector<std::size_t> parent_;
};

// V diag(1 / lambda) V^H for the eigenvectors V (column-major) and eigenvalues lambda.
std::vector<Complex> inverse_from_eigen(const blas::ThreadScope& scope,
                                        const std::vector<Complex>& vectors,
                                        const std::vector<double>& values) {
  const std::size_t s = values.size();
  std::vector<Complex> scaled_vectors(vectors);
  for (std::size_t c = 0; c < s; ++c) {
    for (std::size_t r = 0; r < s; ++r) {
      scaled_vectors[r + c * s] = scaled(scaled_vectors[r + c * s], 1.0 / values[c]);
    }
  }
  std::vector<Complex> inverse(s * s);
  blas::gemm(scope, blas::Op::None, blas::Op::Adjoint, s, s, s, scaled_vectors.data(), s,
             vectors.data(), s, inverse.data(), s);
  return inverse;
}

}  // namespace

SparseProjection::SparseProjection(SparseVectors vectors, std::size_t rank_rows)
    : vectors_(std::move(vectors)),
      rank_rows_(rank_rows),
      count_(vectors_.size()),
      squared_norm_(count_, 0.0),
      kept_(count_, 0),
      group_of_(count_, -1),
      member_slot_(count_, 0),
      inner_products_(count_) {}

std::optional<SparseProjection> SparseProjection::analyse(const SparseBasis& basis,
                                                          const blas::ThreadScope& scope,
                                                          const Poll& poll) {
  const std::size_t m = basis.dimension() * basis.dimension();
  if (m == 0 || m > UINT32_MAX) return std::nullopt;
  return analyse(SparseVectors::of(basis), m, scope, poll);
}

std::optional<SparseProjection> SparseProjection::analyse(SparseVectors vectors,
                                                          std::size_t rank_rows,
                                                          const blas::ThreadScope& scope,
                                                          const Poll& poll) {
  const std::size_t m = vectors.coordinates();
  const std::size_t n = vectors.size();
  if (m == 0 || n == 0 || n > UINT32_MAX || m > UINT32_MAX) return std::nullopt;
  std::optional<SparseProjection> projection(SparseProjection{std::move(vectors), rank_rows});
  projection->index_positions();
  if (!projection->group_overlapping(poll) || !projection->invert_groups(scope))
    return std::nullopt;
  projection->build_sketches();
  return projection;
}

void SparseProjection::index_positions() {
  const std::size_t m = vectors_.coordinates();
  position_start_.assign(m + 1, 0);
  for (std::size_t k = 0; k < count_; ++k) {
    for (const VectorEntry& e : vectors_.entries(k)) {
      ++position_start_[e.coordinate + 1];
      squared_norm_[k] += squared_modulus(e.value);
    }
  }
  for (std::size_t p = 0; p < m; ++p) position_start_[p + 1] += position_start_[p];
  by_position_.resize(position_start_[m]);
  std::vector<std::size_t> next(position_start_.begin(), position_start_.end() - 1);
  for (std::size_t k = 0; k < count_; ++k) {
    for (const VectorEntry& e : vectors_.entries(k)) {
      by_position_[next[e.coordinate]++] = {static_cast<std::uint32_t>(k), conjugate(e.value)};
    }
  }
}

// Finds every pair of basis matrices that overlap, through the positions they share, and joins
// them into groups. Gives up when that enumeration or its result would cost more than the pairs
// themselves.
bool SparseProjection::group_overlapping(const Poll& poll) {
  const std::size_t m = vectors_.coordinates();
  std::size_t work = 0;
  for (std::size_t p = 0; p < m; ++p) {
    const std::size_t cover = position_start_[p + 1] - position_start_[p];
    work += cover * cover;
  }
  if (work > 64 * count_ * count_ + 64 * m) return false;
  const std::size_t overlap_limit = 16 * count_ + m;
  TouchedVector overlap(count_);
  UnionFind groups(count_);
  for (std::size_t k = 0; k < count_; ++k) {
    if (k % 1024 == 0) poll();
    for (const VectorEntry& e : vectors_.entries(k)) {
      const std::size_t p = e.coordinate;
      const Complex left = conjugate(e.value);
      for (std::size_t q = position_start_[p]; q < position_start_[p + 1]; ++q) {
        if (by_position_[q].k > k) {
          overlap.add(by_position_[q].k, multiply(left, conjugate(by_position_[q].conjugate)));
        }
      }
    }
    for (std::size_t l : overlap.touched()) {
      const Complex value = overlap[l];
      const double scale = std::sqrt(squared_norm_[k] * squared_norm_[l]);
      if (std::sqrt(squared_modulus(value)) <= kOrthogonalTolerance * scale) continue;
      if (overlaps_.size() == overlap_limit) return false;
      overlaps_.push_back({static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(l), value});
      groups.join(k, l);
    }
    overlap.clear();
  }
  std::vector<std::int32_t> group_of_root(count_, -1);
  std::vector<std::size_t> group_size(count_, 0);
  for (const Overlap& o : overlaps_) {
    for (std::size_t x : {std::size_t{o.k}, std::size_t{o.l}}) {
      const std::size_t root = groups.find(x);
      if (group_of_root[root] < 0) {
        group_of_root[root] = static_cast<std::int32_t>(groups_.size());
        groups_.emplace_back();
      }
      group_of_[x] = group_of_root[root];
    }
  }
  for (std::size_t k = 0; k < count_; ++k) {
    if (group_of_[k] < 0) continue;
    Group& group = groups_[static_cast<std::size_t>(group_of_[k])];
    member_slot_[k] = static_cast<std::uint32_t>(group.members.size());
    group.members.push_back(static_cast<std::uint32_t>(k));
    // solving a group costs its size squared per target: no more than a dense solve would
    if (group.members.size() * group.members.size() > m) return false;
  }
  return true;
}

// Inverts the Gram block of every group and applies the rank rule: singular values up to
// rank_tolerance times the largest of the whole basis count as zero.
bool SparseProjection::invert_groups(const blas::ThreadScope& scope) {
  std::vector<std::vector<Complex>> vectors(groups_.size());
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    const std::size_t s = groups_[g].members.size();
    vectors[g].assign(s * s, Complex{0.0, 0.0});
    for (std::size_t a = 0; a < s; ++a) {
      vectors[g][a + a * s] = {squared_norm_[groups_[g].members[a]], 0.0};
    }
  }
  for (const Overlap& o : overlaps_) {
    const std::size_t g = static_cast<std::size_t>(group_of_[o.k]);
    const std::size_t s = groups_[g].members.size();
    // members are numbered in increasing basis order, so k < l puts the entry above the diagonal
    vectors[g][member_slot_[o.k] + member_slot_[o.l] * s] = o.value;
  }
  double largest = 0.0;  // squared
  for (std::size_t k = 0; k < count_; ++k) {
    if (group_of_[k] < 0) largest = std::max(largest, squared_norm_[k]);
  }
  std::vector<std::vector<double>> eigenvalues(groups_.size());
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    eigenvalues[g] = blas::hermitian_eigen(scope, vectors[g], groups_[g].members.size());
    largest = std::max(largest, eigenvalues[g].back());
  }
  const double cutoff = rank_tolerance(rank_rows_, count_) * std::sqrt(largest);
  double smallest = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < count_; ++k) {
    if (group_of_[k] >= 0 || !(std::sqrt(squared_norm_[k]) > cutoff)) continue;
    kept_[k] = 1;
    smallest = std::min(smallest, std::sqrt(squared_norm_[k]));
  }
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    const std::vector<double>& values = eigenvalues[g];
    if (std::sqrt(std::max(values.back(), 0.0)) <= cutoff / 16) {
      groups_[g].kept = false;
      continue;
    }
    if (!(values.front() * kLargestGramCondition >= values.back()) ||
        !(std::sqrt(values.front()) > 16 * cutoff)) {
      return false;
    }
    smallest = std::min(smallest, std::sqrt(values.front()));
    groups_[g].inverse = inverse_from_eigen(scope, vectors[g], values);
  }
  smallest_singular_value_ = smallest;
  group_touched_.assign(groups_.size(), 0);
  return true;
}

void SparseProjection::build_sketches() {
  const std::size_t m = vectors_.coordinates();
  weight_first_.resize(m);
  weight_second_.resize(m);
  for (std::size_t p = 0; p < m; ++p) {
    weight_first_[p] = {random_unit(1, p), random_unit(2, p)};
    weight_second_[p] = {random_unit(3, p), random_unit(4, p)};
  }
  for (std::size_t k = 0; k < count_; ++k) {
    if (!is_kept(k)) continue;
    Complex first{0.0, 0.0};
    Complex second{0.0, 0.0};
    for (const VectorEntry& e : vectors_.entries(k)) {
      first = add(first, multiply(weight_first_[e.coordinate], e.value));
      second = add(second, multiply(weight_second_[e.coordinate], e.value));
    }
    if (second == Complex{0.0, 0.0}) continue;
    keys_.add(divide(first, second), static_cast<std::uint32_t>(k));
  }
  keys_.finish();
  stamp_.assign(m, 0);
}

double SparseProjection::target_norm(const TouchedVector& target) const {
  const std::span<const std::size_t> touched = target.touched();
  return norm_of(touched.size(), [&](std::size_t e) { return target[touched[e]]; });
}

std::span<const Coefficient> SparseProjection::project(const TouchedVector& target,
                                                       double outside_squared_norm) {
  kept_coefficients_.clear();
  const double norm = target_norm(target);
  // every coefficient is at most |target| / (smallest singular value) in modulus, where only the
  // part of the target that the basis sees counts
  if (!(norm > kProvablyNegligible * smallest_singular_value_)) return {};
  if (!project_single_term(target, norm, outside_squared_norm)) project_general(target);
  return kept_coefficients_;
}

bool SparseProjection::project_single_term(const TouchedVector& target, double norm,
                                           double outside) {
  Complex first{0.0, 0.0};
  Complex second{0.0, 0.0};
  for (std::size_t p : target.touched()) {
    first = add(first, multiply(weight_first_[p], target[p]));
    second = add(second, multiply(weight_second_[p], target[p]));
  }
  const std::optional<Complex> key = KeyTable::key_of(first, second, norm);
  return key && keys_.find(*key, [&](std::uint32_t k) {
    return verify_single_term(k, target, norm, outside);
  });
}

// Whether target = c B_k + R with R at rounding level; then the least-squares coefficients are c
// on B_k and at most |R| / (smallest singular value) elsewhere, which the bound makes negligible.
// The part outside the coordinates belongs to the rest; it changes no coefficient but keeps a
// target that is mostly outside from counting as one term.
bool SparseProjection::verify_single_term(std::size_t k, const TouchedVector& target, double norm,
                                          double outside) {
  if (++stamp_value_ == 0) {
    std::fill(stamp_.begin(), stamp_.end(), 0);
    stamp_value_ = 1;
  }
  Complex inner{0.0, 0.0};
  for (const VectorEntry& e : vectors_.entries(k)) {
    inner = add(inner, multiply(conjugate(e.value), target[e.coordinate]));
  }
  const Complex c = scaled(inner, 1.0 / squared_norm_[k]);
  std::vector<Complex>& residual = gathered_;
  residual.clear();
  for (const VectorEntry& e : vectors_.entries(k)) {
    stamp_[e.coordinate] = stamp_value_;
    residual.push_back(subtract(target[e.coordinate], multiply(c, e.value)));
  }
  for (std::size_t p : target.touched()) {
    if (stamp_[p] != stamp_value_) residual.push_back(target[p]);
  }
  double rest = norm_of(residual.size(), [&](std::size_t e) { return residual[e]; });
  if (outside > 0.0) {
    rest = std::hypot(rest, std::sqrt(outside));
    norm = std::hypot(norm, std::sqrt(outside));
  }
  if (!(rest <= kSingleTermResidual * norm) ||
      !(rest <= kProvablyNegligible * smallest_singular_value_)) {
    return false;
  }
  if (!is_negligible(c)) kept_coefficients_.push_back({k, c});
  return true;
}

template <typename Inner, typename Keep>
void SparseProjection::solve_group(std::size_t g, Inner inner, Keep keep) {
  const Group& group = groups_[g];
  const std::size_t s = group.members.size();
  gathered_.resize(s);
  for (std::size_t a = 0; a < s; ++a) gathered_[a] = inner(group.members[a]);
  for (std::size_t a = 0; a < s; ++a) {
    Complex x{0.0, 0.0};
    for (std::size_t b = 0; b < s; ++b)
      x = add(x, multiply(group.inverse[a + b * s], gathered_[b]));
    keep(group.members[a], x);
  }
}

void SparseProjection::project_general(const TouchedVector& target) {
  for (std::size_t p : target.touched()) {
    const Complex t = target[p];
    if (t == Complex{0.0, 0.0}) continue;
    for (std::size_t q = position_start_[p]; q < position_start_[p + 1]; ++q) {
      inner_products_.add(by_position_[q].k, multiply(by_position_[q].conjugate, t));
    }
  }
  for (std::size_t k : inner_products_.touched()) {
    const std::int32_t g = group_of_[k];
    if (g < 0) {
      if (!kept_[k]) continue;
      const Complex x = scaled(inner_products_[k], 1.0 / squared_norm_[k]);
      if (!is_negligible(x)) kept_coefficients_.push_back({k, x});
    } else if (!group_touched_[g]) {
      group_touched_[g] = 1;
      touched_groups_.push_back(static_cast<std::uint32_t>(g));
    }
  }
  for (std::uint32_t g : touched_groups_) {
    group_touched_[g] = 0;
    if (!groups_[g].kept) continue;
    solve_group(
        g, [&](std::size_t k) { return inner_products_[k]; },
        [&](std::size_t k, Complex x) {
          if (!is_negligible(x)) kept_coefficients_.push_back({k, x});
        });
  }
  touched_groups_.clear();
  inner_products_.clear();
  std::sort(kept_coefficients_.begin(), kept_coefficients_.end(),
            [](const Coefficient& a, const Coefficient& b) { return a.index < b.index; });
}

void SparseProjection::expand(const Complex* target, Complex* coefficients) {
  if (singleton_scale_.empty()) {
    // a singleton's coefficient is its inner product over its squared norm (none below the rank
    // cutoff); a group member keeps its inner product for the group's solve
    singleton_scale_.assign(count_, 1.0);
    for (std::size_t k = 0; k < count_; ++k) {
      if (group_of_[k] < 0) singleton_scale_[k] = kept_[k] ? 1.0 / squared_norm_[k] : 0.0;
    }
  }
  // the entries below read the target out of order: bring it into cache in order first
  const std::size_t m = vectors_.coordinates();
  for (std::size_t p = 0; p < m; p += 64 / sizeof(Complex)) __builtin_prefetch(target + p);
  const VectorEntry* entry = vectors_.entries(0).data();
  for (std::size_t k = 0; k < count_; ++k) {
    const VectorEntry* end = entry + vectors_.entries(k).size();
    Complex inner{0.0, 0.0};
    for (; entry != end; ++entry) {
      inner = add(inner, multiply(conjugate(entry->value), target[entry->coordinate]));
    }
    coefficients[k] = scaled(inner, singleton_scale_[k]);
  }
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    if (!groups_[g].kept) {
      for (std::uint32_t k : groups_[g].members) coefficients[k] = Complex{0.0, 0.0};
      continue;
    }
    solve_group(
        g, [&](std::size_t k) { return coefficients[k]; },
        [&](std::size_t k, Complex x) { coefficients[k] = x; });
  }
}

std::size_t SparseProjection::work_per_target() const {
  std::size_t work = vectors_.nonzeros() + count_;
  for (const Group& group : groups_) work += group.members.size() * group.members.size();
  return work;
}

}  // namespace gorvu
