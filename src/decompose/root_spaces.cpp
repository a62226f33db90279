#include "decompose/root_spaces.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/failure.hpp"
#include "decompose/disjoint_sets.hpp"

namespace gorvu {

namespace {

// How far a commutator of unit elements leaves the span is read as sqrt(|[h, B]|^2 - |its
// projection|^2), two numbers below 4 that agree to about 2^-53 4, so the measure cannot resolve
// less than about 3e-8: up to kInside the span is closed to that resolution; from kOutside a
// commutator leaves it; in between there is no telling, and the caller hears so.
constexpr double kInside = 1e-7;
constexpr double kOutside = 1e-6;
// ad_h this small for a unit h: the algebra is abelian.
constexpr double kAbelian = 1e-9;
// Eigenvalues of -ad^2 closer than this, relative to the largest, are kept together and told apart
// by another element of t: eigenvectors are then accurate to rounding over this gap.
constexpr double kCluster = 1e-6;
// Relative to the largest eigenvalue of -ad_h^2: at most kKernel is the kernel of ad_h (rounding
// leaves 1e-16), at least kAmbiguous is a root plane; anything between asks for another h.
constexpr double kKernel = 1e-13;
constexpr double kAmbiguous = 1e-10;
// Rounds of splitting clusters by further elements of t before the element h is given up.
constexpr int kMaxRefinements = 6;

using blas::Op;

// Groups of consecutive eigenvalues (ascending) whose gaps are at most `gap`.
std::vector<std::vector<std::size_t>> clusters_of(const std::vector<double>& values, double gap) {
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (groups.empty() || values[i] - values[i - 1] > gap) groups.emplace_back();
    groups.back().push_back(i);
  }
  return groups;
}

// The eigenvalues (ascending) and eigenvectors of ad^T ad, one block at a time: the coordinates
// that the non-zero entries of ad join into groups.
SymmetricEigen block_eigen(const RealColumns& ad, const blas::ThreadScope& scope,
                           const Poll& poll) {
  const std::size_t n = ad.rows;
  DisjointSets sets(n);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      if (ad(i, j) != 0.0) sets.join(i, j);
    }
  }
  const std::vector<std::vector<std::size_t>> groups = sets.groups();
  struct Pair {
    double value;
    std::size_t group;
    std::size_t column;
  };
  std::vector<Pair> pairs;
  std::vector<SymmetricEigen> blocks;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    poll();
    const std::vector<std::size_t>& members = groups[g];
    RealColumns block(members.size(), members.size());
    for (std::size_t q = 0; q < members.size(); ++q) {
      for (std::size_t p = 0; p < members.size(); ++p) block(p, q) = ad(members[p], members[q]);
    }
    blocks.push_back(symmetric_eigen(scope, product(scope, Op::Transpose, block, Op::None, block)));
    for (std::size_t c = 0; c < members.size(); ++c) pairs.push_back({blocks[g].values[c], g, c});
  }
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const Pair& a, const Pair& b) { return a.value < b.value; });
  SymmetricEigen eigen{std::vector<double>(n), RealColumns(n, n)};
  for (std::size_t c = 0; c < n; ++c) {
    const Pair& pair = pairs[c];
    eigen.values[c] = pair.value;
    const std::vector<std::size_t>& members = groups[pair.group];
    const double* vector = blocks[pair.group].vectors.column(pair.column);
    for (std::size_t p = 0; p < members.size(); ++p) eigen.vectors(members[p], c) = vector[p];
  }
  return eigen;
}

// A group of eigenvectors: a root plane when it has two, else a cluster to split.
void take_group(RealColumns group, RealColumns& planes, std::vector<RealColumns>& clusters) {
  if (group.cols == 2) {
    planes.append(group.column(0));
    planes.append(group.column(1));
  } else {
    clusters.push_back(std::move(group));
  }
}

// Splits a sum of root planes (orthonormal columns) by the image of ad_g on it, which turns each
// plane by its own angle alpha(g): take(columns) for each group of eigenvectors of -ad_g^2
// restricted to the sum.
template <typename Take>
void split(const RealColumns& cluster, const RealColumns& image, double largest,
           const blas::ThreadScope& scope, Take take) {
  const RealColumns restricted = product(scope, Op::Transpose, cluster, Op::None, image);
  SymmetricEigen eigen =
      symmetric_eigen(scope, product(scope, Op::Transpose, restricted, Op::None, restricted));
  const double top = eigen.values.back();
  if (!(top > kAmbiguous * largest)) throw NotGenericEnough{};
  for (const std::vector<std::size_t>& group : clusters_of(eigen.values, kCluster * top)) {
    take(product(scope, Op::None, cluster, Op::None, columns_of(eigen.vectors, group)));
  }
}

// Checks the root [u, w] of a plane, whose fit left `misfit`, and orients it to be positive at the
// height: returns whether it was negated (u and w to be swapped).
bool negated_to_height(double* root, std::size_t r, double misfit,
                       const std::vector<double>& height, double largest) {
  const double inside = dot(root, root, r);
  if (!(inside > kAmbiguous * largest) || misfit > 1e-10 * inside) throw NotGenericEnough{};
  const double height_norm = std::sqrt(dot(height.data(), height.data(), r));
  const double at_h = dot(root, height.data(), r);
  if (!(std::abs(at_h) > 1e-8 * std::sqrt(inside) * height_norm)) throw NotGenericEnough{};
  if (at_h >= 0) return false;
  for (std::size_t i = 0; i < r; ++i) root[i] = -root[i];
  return true;
}

void swap_columns(RealColumns& m, std::size_t a, std::size_t b) {
  std::swap_ranges(m.column(a), m.column(a) + m.rows, m.column(b));
}

class PlaneFinder {
 public:
  PlaneFinder(const AdjointAction& algebra, std::uint64_t seed,
              const std::vector<std::uint32_t>& torus, const blas::ThreadScope& scope,
              const Poll& poll)
      : algebra_(algebra),
        numbers_(seed),
        torus_(torus),
        scope_(scope),
        poll_(poll),
        n_(algebra.dimension()) {}

  RootSpaces find() {
    const std::vector<double> h = torus_.empty() ? numbers_.unit_vector(n_) : toral_element();
    RealColumns ad(n_, n_);
    const double outside = algebra_.adjoint(h, ad.values, poll_);
    require_inside(outside);
    poll_();
    SymmetricEigen eigen =
        torus_.empty() ? symmetric_eigen(scope_, product(scope_, Op::Transpose, ad, Op::None, ad))
                       : block_eigen(ad, scope_, poll_);
    poll_();
    largest_ = eigen.values.empty() ? 0.0 : eigen.values.back();
    RootSpaces spaces;
    spaces.planes = RealColumns(n_, 0);
    if (!(std::sqrt(largest_) > kAbelian)) {  // abelian: all of it is t
      if (!torus_.empty() && torus_.size() != n_) throw NotMaximalTorus{};
      spaces.cartan = std::move(eigen.vectors);
      spaces.roots = RealColumns(n_, 0);
      spaces.height = product(scope_, Op::Transpose, spaces.cartan, Op::None, column(h)).values;
      return spaces;
    }
    const std::vector<std::vector<std::size_t>> groups =
        clusters_of(eigen.values, kCluster * largest_);
    // The lowest group holds the kernel of ad_h and maybe planes with small angles: ad_h itself,
    // restricted to it, tells them apart without the squares' loss near zero.
    const RealColumns low = columns_of(eigen.vectors, groups.front());
    const RealColumns restricted =
        product(scope_, Op::Transpose, low, Op::None, product(scope_, Op::None, ad, Op::None, low));
    SymmetricEigen low_eigen =
        symmetric_eigen(scope_, product(scope_, Op::Transpose, restricted, Op::None, restricted));
    std::vector<std::size_t> kernel;
    std::vector<std::size_t> rest;
    for (std::size_t i = 0; i < low_eigen.values.size(); ++i) {
      const double value = low_eigen.values[i];
      if (value > kKernel * largest_ && value < kAmbiguous * largest_) throw NotGenericEnough{};
      (value <= kKernel * largest_ ? kernel : rest).push_back(i);
    }
    if (!torus_.empty() && kernel.size() != torus_.size()) throw NotMaximalTorus{};
    spaces.cartan = product(scope_, Op::None, low, Op::None, columns_of(low_eigen.vectors, kernel));
    cartan_ = &spaces.cartan;
    planes_ = &spaces.planes;
    std::vector<RealColumns> pending;
    if (!rest.empty()) {
      pending.push_back(
          product(scope_, Op::None, low, Op::None, columns_of(low_eigen.vectors, rest)));
    }
    for (std::size_t g = 1; g < groups.size(); ++g) {
      take(columns_of(eigen.vectors, groups[g]), pending);
    }
    for (int round = 0; !pending.empty(); ++round) {
      if (round == kMaxRefinements) throw NotGenericEnough{};
      pending = refine(pending);
    }
    orient(spaces, h);
    return spaces;
  }

 private:
  // A unit element of the span of the torus with normally distributed coordinates.
  std::vector<double> toral_element() {
    const std::vector<double> coordinates = numbers_.unit_vector(torus_.size());
    std::vector<double> h(n_, 0.0);
    for (std::size_t t = 0; t < torus_.size(); ++t) h[torus_[t]] = coordinates[t];
    return h;
  }

  RealColumns column(const std::vector<double>& v) const {
    RealColumns c(v.size(), 0);
    c.append(v.data());
    return c;
  }

  void take(RealColumns group, std::vector<RealColumns>& clusters) {
    take_group(std::move(group), *planes_, clusters);
  }

  // Splits sums of root planes by a random element g of t, which turns each plane by its own
  // angle alpha(g): the eigenvectors of -ad_g^2 restricted to each sum. All clusters share one g
  // and one pass of brackets; returns those still to split.
  std::vector<RealColumns> refine(const std::vector<RealColumns>& clusters) {
    poll_();
    if (cartan_->cols == 0) throw NotGenericEnough{};
    const std::vector<double> g =
        product(scope_, Op::None, *cartan_, Op::None, column(numbers_.unit_vector(cartan_->cols)))
            .values;
    RealColumns all(n_, 0);
    for (const RealColumns& cluster : clusters) {
      if (cluster.cols % 2 != 0) throw NotGenericEnough{};
      all.values.insert(all.values.end(), cluster.values.begin(), cluster.values.end());
      all.cols += cluster.cols;
    }
    const std::vector<double> moved = algebra_.brackets_with(g, all.values.data(), all.cols, poll_);
    std::vector<RealColumns> unsplit;
    std::size_t first = 0;
    for (const RealColumns& cluster : clusters) {
      RealColumns image(n_, cluster.cols);
      std::copy(moved.begin() + static_cast<std::ptrdiff_t>(first * n_),
                moved.begin() + static_cast<std::ptrdiff_t>((first + cluster.cols) * n_),
                image.values.begin());
      first += cluster.cols;
      split(cluster, image, largest_, scope_,
            [&](RealColumns group) { take(std::move(group), unsplit); });
    }
    return unsplit;
  }

  // H_alpha = [u, w] for every plane, in t, with u and w swapped where alpha(h) < 0.
  void orient(RootSpaces& spaces, const std::vector<double>& h) {
    const std::size_t m = spaces.planes.cols / 2;
    const std::size_t r = spaces.cartan.cols;
    RealColumns u(n_, 0);
    RealColumns w(n_, 0);
    for (std::size_t p = 0; p < m; ++p) {
      u.append(spaces.planes.column(2 * p));
      w.append(spaces.planes.column(2 * p + 1));
    }
    // [u, w] lies in t, so the rows of t that tell its coordinates apart are enough to find them:
    // a least-squares fit on those rows, whose residual shows a part outside t (mixed planes)
    const std::vector<std::uint32_t> rows = telling_rows(spaces.cartan);
    RealColumns t_rows(rows.size(), r);
    for (std::size_t c = 0; c < r; ++c) {
      for (std::size_t i = 0; i < rows.size(); ++i) t_rows(i, c) = spaces.cartan(rows[i], c);
    }
    RealColumns seen(rows.size(), m);
    seen.values = algebra_.brackets_at(u.values.data(), w.values.data(), m, rows, poll_);
    const SymmetricEigen normal =
        symmetric_eigen(scope_, product(scope_, Op::Transpose, t_rows, Op::None, t_rows));
    if (r > 0 && !(normal.values.front() > 1e-10 * normal.values.back())) throw NotGenericEnough{};
    RealColumns solve = normal.vectors;  // V diag(1 / lambda) V^T
    for (std::size_t c = 0; c < r; ++c) {
      for (std::size_t i = 0; i < r; ++i) solve(i, c) /= normal.values[c];
    }
    spaces.roots =
        product(scope_, Op::None, product(scope_, Op::None, solve, Op::Transpose, normal.vectors),
                Op::None, product(scope_, Op::Transpose, t_rows, Op::None, seen));
    const RealColumns fitted = product(scope_, Op::None, t_rows, Op::None, spaces.roots);
    spaces.height = product(scope_, Op::Transpose, spaces.cartan, Op::None, column(h)).values;
    for (std::size_t p = 0; p < m; ++p) {
      double misfit = 0.0;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        misfit += (seen(i, p) - fitted(i, p)) * (seen(i, p) - fitted(i, p));
      }
      if (negated_to_height(spaces.roots.column(p), r, misfit, spaces.height, largest_)) {
        swap_columns(spaces.planes, 2 * p, 2 * p + 1);
      }
    }
  }

  // 2r rows of the n x r orthonormal columns: r chosen greedily to be as independent as they can
  // (each the row farthest from the span of those before), then the r largest of the others.
  static std::vector<std::uint32_t> telling_rows(const RealColumns& cartan) {
    const std::size_t n = cartan.rows;
    const std::size_t r = cartan.cols;
    std::vector<double> rest(n * r);  // row-major
    for (std::size_t c = 0; c < r; ++c) {
      for (std::size_t i = 0; i < n; ++i) rest[i * r + c] = cartan(i, c);
    }
    std::vector<char> picked(n, 0);
    std::vector<std::uint32_t> rows;
    for (std::size_t step = 0; step < r; ++step) {
      std::size_t best = 0;
      double best_norm = -1.0;
      for (std::size_t i = 0; i < n; ++i) {
        const double norm = dot(&rest[i * r], &rest[i * r], r);
        if (!picked[i] && norm > best_norm) {
          best = i;
          best_norm = norm;
        }
      }
      if (!(best_norm > 0.0)) break;
      picked[best] = 1;
      rows.push_back(static_cast<std::uint32_t>(best));
      std::vector<double> v(rest.begin() + static_cast<std::ptrdiff_t>(best * r),
                            rest.begin() + static_cast<std::ptrdiff_t>((best + 1) * r));
      for (double& x : v) x /= std::sqrt(best_norm);
      for (std::size_t i = 0; i < n; ++i) {
        const double along = dot(&rest[i * r], v.data(), r);
        for (std::size_t c = 0; c < r; ++c) rest[i * r + c] -= along * v[c];
      }
    }
    std::vector<std::pair<double, std::uint32_t>> others;
    for (std::size_t i = 0; i < n; ++i) {
      if (!picked[i]) {
        double norm = 0.0;
        for (std::size_t c = 0; c < r; ++c) norm += cartan(i, c) * cartan(i, c);
        others.emplace_back(-norm, static_cast<std::uint32_t>(i));
      }
    }
    const std::size_t extra = std::min(r, others.size());
    std::partial_sort(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(extra),
                      others.end());
    for (std::size_t e = 0; e < extra; ++e) rows.push_back(others[e].second);
    return rows;
  }

  const AdjointAction& algebra_;
  NormalNumbers numbers_;
  const std::vector<std::uint32_t>& torus_;
  const blas::ThreadScope& scope_;
  const Poll& poll_;
  std::size_t n_;
  double largest_ = 0.0;
  const RealColumns* cartan_ = nullptr;
  RealColumns* planes_ = nullptr;
};

}  // namespace

BlockPlanes block_root_planes(const WeightBlocks& algebra, std::uint64_t seed,
                              const blas::ThreadScope& scope, const Poll& poll) {
  const std::size_t r = algebra.rank();
  NormalNumbers numbers(seed);
  BlockPlanes found;
  found.height = numbers.unit_vector(r);
  found.roots = RealColumns(r, 0);
  // every block first, for the largest eigenvalue that scales the decisions
  std::vector<SymmetricEigen> eigens;
  double largest = 0.0;
  for (std::size_t b = 0; b < algebra.blocks(); ++b) {
    poll();
    const RealColumns ad = algebra.adjoint(b, found.height);
    eigens.push_back(symmetric_eigen(scope, product(scope, Op::Transpose, ad, Op::None, ad)));
    if (!eigens.back().values.empty()) largest = std::max(largest, eigens.back().values.back());
  }
  std::vector<double> misfit;
  for (std::size_t b = 0; b < algebra.blocks(); ++b) {
    poll();
    const SymmetricEigen eigen = std::move(eigens[b]);
    // t is the whole centraliser of h: no root vanishes at it
    if (!eigen.values.empty() && !(eigen.values.front() > kAmbiguous * largest)) {
      throw NotGenericEnough{};
    }
    RealColumns planes(algebra.size(b), 0);
    std::vector<RealColumns> pending;
    for (const std::vector<std::size_t>& group : clusters_of(eigen.values, kCluster * largest)) {
      take_group(columns_of(eigen.vectors, group), planes, pending);
    }
    for (int round = 0; !pending.empty(); ++round) {
      if (round == kMaxRefinements) throw NotGenericEnough{};
      const RealColumns ad = algebra.adjoint(b, numbers.unit_vector(r));
      std::vector<RealColumns> unsplit;
      for (const RealColumns& cluster : pending) {
        if (cluster.cols % 2 != 0) throw NotGenericEnough{};
        split(cluster, product(scope, Op::None, ad, Op::None, cluster), largest, scope,
              [&](RealColumns group) { take_group(std::move(group), planes, unsplit); });
      }
      pending = std::move(unsplit);
    }
    found.first.push_back(found.roots.cols);
    RealColumns roots = algebra.turns(b, planes, misfit);
    for (std::size_t p = 0; p < roots.cols; ++p) {
      if (negated_to_height(roots.column(p), r, misfit[p], found.height, largest)) {
        swap_columns(planes, 2 * p, 2 * p + 1);
      }
      found.roots.append(roots.column(p));
    }
    found.planes.push_back(std::move(planes));
  }
  return found;
}

void require_inside(double outside) {
  if (outside > kOutside) {
    reject_value(
        "algebra is not closed under the commutator: a commutator of unit elements leaves its "
        "span by " +
        std::to_string(outside));
  }
  if (outside > kInside) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "cannot decide whether the algebra is closed under the commutator: a commutator "
                  "of unit elements leaves its span by %.2g, above the %.0e that rounding can "
                  "leave in this measure and below the %.0e that counts as leaving it",
                  outside, kInside, kOutside);
    reject_value(text);
  }
}

void reject_inseparable() {
  reject_value(
      "the roots of algebra could not be told apart: is it closed under the commutator to "
      "rounding?");
}

RootSpaces root_spaces(const AdjointAction& algebra, std::uint64_t seed,
                       const std::vector<std::uint32_t>& torus, const blas::ThreadScope& scope,
                       const Poll& poll) {
  return PlaneFinder(algebra, seed, torus, scope, poll).find();
}

}  // namespace gorvu
