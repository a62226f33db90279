#include "expansion/sparse_projection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/blas.hpp"
#include "core/norms.hpp"
#include "expansion/orthogonality.hpp"

namespace gorvu {

namespace {

// Basis vectors between two polls while overlaps are enumerated.
constexpr std::size_t kVectorsBetweenPolls = 1024;
// A group whose singular values spread no more than this is solved from the inner products of the
// target with its members, as through its Gram block: that squares the condition in the error, so
// the error stays within this factor of one solve's.
constexpr double kInnerProductCondition = 16.0;
// Groups factored between two polls: each is one small singular value decomposition.
constexpr std::size_t kGroupsBetweenPolls = 256;

// What a + b = sum lost to rounding, part by part (Knuth's two-sum): exact, with no fused
// operations.
double addition_error(double a, double b, double sum) {
  const double b_part = sum - a;
  return (a - (sum - b_part)) + (b - b_part);
}

Complex addition_error(Complex a, Complex b, Complex sum) {
  return {addition_error(a.real(), b.real(), sum.real()),
          addition_error(a.imag(), b.imag(), sum.imag())};
}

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

}  // namespace

SparseProjection::SparseProjection(SparseVectors vectors, std::size_t rank_rows)
    : vectors_(std::move(vectors)),
      rank_rows_(rank_rows),
      count_(vectors_.size()),
      squared_norm_(count_, 0.0),
      kept_(count_, 0),
      group_of_(count_, -1),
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
  projection->choose_scale();
  projection->index_positions();
  if (!projection->group_overlapping(poll)) return std::nullopt;
  projection->factor_groups(scope, poll);
  projection->build_sketches();
  return projection;
}

// A basis whose entries lie far outside the unit range is analysed as 2^-e times itself, e the
// exponent of its largest entry, so that squared norms and overlaps neither overflow nor underflow;
// every coefficient found for that basis is then 2^-e times the true one. Anything in a wide range
// around 1 is analysed as it is.
void SparseProjection::choose_scale() {
  double largest = 0.0;
  for (std::size_t k = 0; k < count_; ++k) {
    for (const VectorEntry& e : vectors_.entries(k)) {
      largest = std::max({largest, std::abs(e.value.real()), std::abs(e.value.imag())});
    }
  }
  if (largest == 0.0 || (largest > 0x1p-200 && largest < 0x1p200)) return;
  exponent_ = std::ilogb(largest);
  unscale_ = std::ldexp(1.0, -exponent_);
  vectors_.scale(unscale_);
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

// Finds every pair of basis vectors that overlap, through the coordinates they share, and joins
// them into groups. Gives up when that enumeration would cost more than the pairs themselves, or
// when solving a group would cost a target more than a dense solve.
bool SparseProjection::group_overlapping(const Poll& poll) {
  const std::size_t m = vectors_.coordinates();
  std::size_t work = 0;
  for (std::size_t p = 0; p < m; ++p) {
    const std::size_t cover = position_start_[p + 1] - position_start_[p];
    work += cover * cover;
  }
  if (work > 64 * count_ * count_ + 64 * m) return false;
  // The overlaps are summed with the rounding of every addition carried along: terms that cancel
  // exactly (orthogonal strings, one of them scaled) then sum to zero, where a plain sum leaves a
  // rounding unit of the larger norm, far above the bound of the smaller one, and would group an
  // element with vectors that it does not overlap.
  TouchedVector overlap(count_);
  std::vector<Complex> lost(count_, Complex{0.0, 0.0});
  UnionFind groups(count_);
  std::vector<unsigned char> joined(count_, 0);
  PollEvery polls(poll, kVectorsBetweenPolls);
  for (std::size_t k = 0; k < count_; ++k) {
    polls.step();
    for (const VectorEntry& e : vectors_.entries(k)) {
      const std::size_t p = e.coordinate;
      const Complex left = conjugate(e.value);
      for (std::size_t q = position_start_[p]; q < position_start_[p + 1]; ++q) {
        const std::size_t l = by_position_[q].k;
        if (l > k) {
          const Complex before = overlap[l];
          const Complex term = multiply(left, conjugate(by_position_[q].conjugate));
          overlap.add(l, term);
          lost[l] = add(lost[l], addition_error(before, term, overlap[l]));
        }
      }
    }
    for (std::size_t l : overlap.touched()) {
      const std::size_t terms = std::min(vectors_.entries(k).size(), vectors_.entries(l).size());
      const Complex sum = add(overlap[l], lost[l]);
      lost[l] = Complex{0.0, 0.0};
      if (is_rounding_overlap(std::sqrt(squared_modulus(sum)), terms, squared_norm_[k],
                              squared_norm_[l])) {
        continue;
      }
      groups.join(k, l);
      joined[k] = joined[l] = 1;
    }
    overlap.clear();
  }
  std::vector<std::int32_t> group_of_root(count_, -1);
  for (std::size_t k = 0; k < count_; ++k) {
    if (!joined[k]) continue;
    const std::size_t root = groups.find(k);
    if (group_of_root[root] < 0) {
      group_of_root[root] = static_cast<std::int32_t>(groups_.size());
      groups_.emplace_back();
    }
    group_of_[k] = group_of_root[root];
    groups_[static_cast<std::size_t>(group_of_[k])].members.push_back(
        static_cast<std::uint32_t>(k));
  }
  std::size_t group_work = 0;
  for (Group& group : groups_) {
    for (std::uint32_t k : group.members) {
      for (const VectorEntry& e : vectors_.entries(k)) group.coordinates.push_back(e.coordinate);
    }
    std::sort(group.coordinates.begin(), group.coordinates.end());
    group.coordinates.erase(std::unique(group.coordinates.begin(), group.coordinates.end()),
                            group.coordinates.end());
    group_work += group.members.size() * (group.coordinates.size() + group.members.size());
  }
  // solving every group costs a target (its coordinates + its size) times its size: no more than
  // a quarter of a dense solve
  return group_work <= count_ * m / 4 + m;
}

// Factors every group as its matrix of columns restricted to its coordinates, A_g = U S V^H, and
// applies the rank rule: singular values up to rank_tolerance times the largest of the whole basis
// (the basis is the orthogonal sum of its groups and single vectors, so its singular values are
// theirs) count as zero. A group is solved on its own columns, never through its Gram block, whose
// condition is the square of theirs.
void SparseProjection::factor_groups(const blas::ThreadScope& scope, const Poll& poll) {
  PollEvery polls(poll, kGroupsBetweenPolls);
  std::vector<blas::SingularValueDecomposition> factors(groups_.size());
  double largest = 0.0;
  for (std::size_t k = 0; k < count_; ++k) {
    if (group_of_[k] < 0) largest = std::max(largest, std::sqrt(squared_norm_[k]));
  }
  std::vector<std::uint32_t> row_of(vectors_.coordinates());
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    const Group& group = groups_[g];
    const std::size_t u = group.coordinates.size();
    const std::size_t s = group.members.size();
    for (std::size_t row = 0; row < u; ++row) row_of[group.coordinates[row]] = row;
    std::vector<Complex> columns(u * s, Complex{0.0, 0.0});
    for (std::size_t a = 0; a < s; ++a) {
      for (const VectorEntry& e : vectors_.entries(group.members[a])) {
        columns[row_of[e.coordinate] + a * u] = e.value;
      }
    }
    polls.step();
    factors[g] = blas::thin_svd(scope, columns.data(), u, s);
    if (!factors[g].s.empty()) largest = std::max(largest, factors[g].s.front());
  }
  const double cutoff = rank_tolerance(rank_rows_, count_) * largest;
  double smallest = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < count_; ++k) {
    if (group_of_[k] >= 0 || !(std::sqrt(squared_norm_[k]) > cutoff)) continue;
    kept_[k] = 1;
    smallest = std::min(smallest, std::sqrt(squared_norm_[k]));
  }
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    Group& group = groups_[g];
    const blas::SingularValueDecomposition& svd = factors[g];
    const std::size_t u = group.coordinates.size();
    const std::size_t s = group.members.size();
    const std::size_t r = svd.s.size();
    std::size_t rank = 0;
    while (rank < r && svd.s[rank] > cutoff) ++rank;
    group.rank = rank;
    if (rank > 0) smallest = std::min(smallest, svd.s[rank - 1]);
    // x = V_r (S_r^-1 (U_r^H t)): row j of `left` is conj(u_j) over the coordinates, row a of
    // `right` holds V[a, j] / s_j. A well-conditioned group finds U_r^H t = S_r^-1 V_r^H (A^H t)
    // from the inner products instead, at the cost of its size rather than its coordinates.
    group.through_inner_products = rank > 0 && svd.s[0] <= kInnerProductCondition * svd.s[rank - 1];
    if (!group.through_inner_products) {
      group.left.resize(rank * u);
      for (std::size_t j = 0; j < rank; ++j) {
        for (std::size_t row = 0; row < u; ++row) {
          group.left[j * u + row] = conjugate(svd.u[row + j * u]);
        }
      }
    }
    group.right.resize(s * rank);
    for (std::size_t a = 0; a < s; ++a) {
      for (std::size_t j = 0; j < rank; ++j) {
        group.right[a * rank + j] = scaled(conjugate(svd.vh[j + a * r]), 1.0 / svd.s[j]);
      }
    }
  }
  smallest_singular_value_ = smallest;
  group_touched_.assign(groups_.size(), 0);
  // a singleton's coefficient is its inner product over its squared norm (none below the rank
  // cutoff); a group member keeps its inner product for the group's solve
  singleton_scale_.assign(count_, 1.0);
  for (std::size_t k = 0; k < count_; ++k) {
    if (group_of_[k] < 0) singleton_scale_[k] = kept_[k] ? 1.0 / squared_norm_[k] : 0.0;
  }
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
    if (!is_single_term(k)) continue;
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
                                                       double outside_squared_norm, int exponent) {
  kept_coefficients_.clear();
  report_unscale_ = exponent == 0 ? unscale_ : std::ldexp(unscale_, exponent);
  const double norm = target_norm(target);
  // every coefficient is at most |target| / (smallest singular value) in modulus, where only the
  // part of the target that the basis sees counts
  if (!(norm * report_unscale_ > kProvablyNegligible * smallest_singular_value_)) return {};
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
  if (!is_single_term_rest(rest * report_unscale_, norm * report_unscale_,
                           smallest_singular_value_)) {
    return false;
  }
  const Complex x = scaled(c, report_unscale_);
  if (!is_negligible(x)) kept_coefficients_.push_back({k, x});
  return true;
}

template <typename Target, typename Inner, typename Keep>
void SparseProjection::solve_group(std::size_t g, Target target, Inner inner, Keep keep,
                                   std::vector<Complex>& gathered) const {
  const Group& group = groups_[g];
  const std::size_t u = group.coordinates.size();
  const std::size_t rank = group.rank;
  gathered.assign(rank, Complex{0.0, 0.0});
  if (group.through_inner_products) {
    // S_r^-1 V_r^H (A^H t): the rows of `right` conjugated
    for (std::size_t a = 0; a < group.members.size(); ++a) {
      const Complex c = inner(group.members[a]);
      const Complex* right = group.right.data() + a * rank;
      for (std::size_t j = 0; j < rank; ++j) {
        gathered[j] = add(gathered[j], multiply(conjugate(right[j]), c));
      }
    }
  } else {
    for (std::size_t j = 0; j < rank; ++j) {
      const Complex* left = group.left.data() + j * u;
      for (std::size_t row = 0; row < u; ++row) {
        gathered[j] = add(gathered[j], multiply(left[row], target(group.coordinates[row])));
      }
    }
  }
  for (std::size_t a = 0; a < group.members.size(); ++a) {
    const Complex* right = group.right.data() + a * rank;
    Complex x{0.0, 0.0};
    for (std::size_t j = 0; j < rank; ++j) x = add(x, multiply(right[j], gathered[j]));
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
      const Complex x = scaled(scaled(inner_products_[k], 1.0 / squared_norm_[k]), report_unscale_);
      if (!is_negligible(x)) kept_coefficients_.push_back({k, x});
    } else if (!group_touched_[g]) {
      group_touched_[g] = 1;
      touched_groups_.push_back(static_cast<std::uint32_t>(g));
    }
  }
  for (std::uint32_t g : touched_groups_) {
    group_touched_[g] = 0;
    solve_group(
        g, [&](std::size_t p) { return target[p]; },
        [&](std::size_t k) { return inner_products_[k]; },
        [&](std::size_t k, Complex x) {
          x = scaled(x, report_unscale_);
          if (!is_negligible(x)) kept_coefficients_.push_back({k, x});
        },
        gathered_);
  }
  touched_groups_.clear();
  inner_products_.clear();
  std::sort(kept_coefficients_.begin(), kept_coefficients_.end(),
            [](const Coefficient& a, const Coefficient& b) { return a.index < b.index; });
}

void SparseProjection::expand(const Complex* target, Complex* coefficients,
                              std::vector<Complex>& scratch) const {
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
    // a group member keeps its inner product for the group's solve
    coefficients[k] =
        group_of_[k] < 0 ? scaled(scaled(inner, singleton_scale_[k]), unscale_) : inner;
  }
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    solve_group(
        g, [&](std::size_t p) { return target[p]; }, [&](std::size_t k) { return coefficients[k]; },
        [&](std::size_t k, Complex x) { coefficients[k] = scaled(x, unscale_); }, scratch);
  }
}

std::size_t SparseProjection::work_per_target() const {
  std::size_t work = vectors_.nonzeros() + count_;
  for (const Group& group : groups_) {
    const std::size_t reads =
        group.through_inner_products ? group.members.size() : group.coordinates.size();
    work += (reads + group.members.size()) * group.rank;
  }
  return work;
}

}  // namespace gorvu
