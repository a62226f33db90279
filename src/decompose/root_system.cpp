#include "decompose/root_system.hpp"

#include <algorithm>
#include <cmath>

#include "decompose/disjoint_sets.hpp"

namespace gorvu {

namespace {

// The cosine of the angle between two roots is 0, +-1/2, +-1/sqrt 2, +-sqrt 3/2 or +-1: roots are
// joined above kJoined, and a cosine in the gap around it means the roots are not accurate.
constexpr double kJoined = 0.25;
constexpr double kGapLow = 0.1;
constexpr double kGapHigh = 0.4;

// Whether roots at an angle of this cosine are joined; throws NotGenericEnough in the gap.
bool joined_at(double cosine) {
  const double c = std::abs(cosine);
  if (c > kGapLow && c < kGapHigh) throw NotGenericEnough{};
  return c > kJoined;
}

// A root's distance from the span of simple roots that do not hold it is a good part of its length
// (a twentieth for rank 1000); rounding leaves 1e-15 for one they hold.
constexpr double kSpanned = 1e-8;
constexpr double kUnspanned = 1e-3;
// Roots projected on the simple roots found so far in one product.
constexpr std::size_t kRootBatch = 256;

std::string numbered(const char* family, std::size_t k) {
  return std::string(family) + "(" + std::to_string(k) + ")";
}

// The lengths of the three arms of a diagram with one branch node (the branch node excluded).
std::vector<std::size_t> arms(const std::vector<std::vector<std::size_t>>& neighbours,
                              std::size_t branch) {
  std::vector<std::size_t> lengths;
  for (std::size_t start : neighbours[branch]) {
    std::size_t previous = branch;
    std::size_t node = start;
    std::size_t length = 1;
    while (neighbours[node].size() == 2) {
      const std::size_t next =
          neighbours[node][0] == previous ? neighbours[node][1] : neighbours[node][0];
      previous = node;
      node = next;
      ++length;
    }
    lengths.push_back(length);
  }
  std::sort(lengths.begin(), lengths.end());
  return lengths;
}

// The simple ideal whose simple roots are the columns `simple` of `roots` (gram(i, j) their inner
// products) and whose positive roots are `planes`. Throws NotGenericEnough when they form no
// Dynkin diagram with that many positive roots.
template <typename Gram>
SimpleIdeal named_ideal(const RealColumns& roots, const std::vector<std::size_t>& simple, Gram gram,
                        std::vector<std::size_t> planes) {
  const std::size_t l = simple.size();
  std::vector<std::vector<int>> cartan(l, std::vector<int>(l));
  std::vector<double> lengths(l);
  for (std::size_t i = 0; i < l; ++i) {
    lengths[i] = gram(i, i);
    for (std::size_t j = 0; j < l; ++j) {
      const double a = 2.0 * gram(i, j) / gram(j, j);
      cartan[i][j] = static_cast<int>(std::lround(a));
      if (std::abs(a - cartan[i][j]) > 0.1) throw NotGenericEnough{};
    }
  }
  const DynkinType type = dynkin_type(cartan, lengths);
  if (type.name.empty() || type.positive_roots != planes.size()) throw NotGenericEnough{};
  SimpleIdeal ideal{type.name, std::move(planes), columns_of(roots, simple)};
  if (!orthonormalise(ideal.coroots, 1e-3)) throw NotGenericEnough{};
  return ideal;
}

}  // namespace

DynkinType dynkin_type(const std::vector<std::vector<int>>& cartan,
                       const std::vector<double>& lengths) {
  const std::size_t l = cartan.size();
  std::vector<std::vector<std::size_t>> neighbours(l);
  std::size_t edges = 0;
  int largest_bond = 0;
  for (std::size_t i = 0; i < l; ++i) {
    if (cartan[i][i] != 2) return {};
    for (std::size_t j = 0; j < l; ++j) {
      if (i == j) continue;
      const int bond = cartan[i][j] * cartan[j][i];
      if ((cartan[i][j] == 0) != (cartan[j][i] == 0) || cartan[i][j] > 0 || bond > 3) return {};
      if (bond == 0) continue;
      neighbours[i].push_back(j);
      if (i < j) ++edges;
      largest_bond = std::max(largest_bond, bond);
    }
  }
  // a connected diagram of l nodes with l - 1 edges is a tree
  std::vector<char> seen(l, 0);
  std::vector<std::size_t> stack{0};
  std::size_t reached = 0;
  while (!stack.empty()) {
    const std::size_t node = stack.back();
    stack.pop_back();
    if (seen[node]) continue;
    seen[node] = 1;
    ++reached;
    for (std::size_t next : neighbours[node]) stack.push_back(next);
  }
  if (l == 0 || reached != l || edges != l - 1) return {};

  const double longest = *std::max_element(lengths.begin(), lengths.end());
  const std::size_t long_count = static_cast<std::size_t>(
      std::count_if(lengths.begin(), lengths.end(), [&](double x) { return x > 0.75 * longest; }));
  const std::size_t short_count = l - long_count;
  std::size_t branches = 0;
  std::size_t branch = 0;
  for (std::size_t i = 0; i < l; ++i) {
    if (neighbours[i].size() > 3) return {};
    if (neighbours[i].size() == 3) {
      ++branches;
      branch = i;
    }
  }
  if (largest_bond == 3) {
    if (l == 2) return {"g2", 6};
    return {};
  }
  if (largest_bond == 2) {
    if (branches != 0) return {};
    if (l == 2) return {"so(5)", 4};  // B2 = C2
    if (short_count == 1) return {numbered("so", 2 * l + 1), l * l};
    if (long_count == 1) return {numbered("sp", l), l * l};
    if (l == 4 && long_count == 2) return {"f4", 24};
    return {};
  }
  if (long_count != l) return {};
  if (branches == 0) return {numbered("su", l + 1), l * (l + 1) / 2};
  if (branches > 1) return {};
  const std::vector<std::size_t> a = arms(neighbours, branch);
  if (a[0] == 1 && a[1] == 1) return {numbered("so", 2 * l), l * (l - 1)};
  if (a[0] == 1 && a[1] == 2 && a[2] == 2) return {"e6", 36};
  if (a[0] == 1 && a[1] == 2 && a[2] == 3) return {"e7", 63};
  if (a[0] == 1 && a[1] == 2 && a[2] == 4) return {"e8", 120};
  return {};
}

std::vector<SimpleIdeal> simple_ideals(const RootSpaces& spaces, const blas::ThreadScope& scope) {
  const std::size_t m = spaces.plane_count();
  const std::size_t r = spaces.rank();
  const RealColumns gram =
      product(scope, blas::Op::Transpose, spaces.roots, blas::Op::None, spaces.roots);
  std::vector<double> norm(m);
  std::vector<double> height(m);
  for (std::size_t p = 0; p < m; ++p) {
    norm[p] = std::sqrt(gram(p, p));
    height[p] = dot(spaces.roots.column(p), spaces.height.data(), r);
  }
  const auto cosine = [&](std::size_t p, std::size_t q) {
    return gram(p, q) / (norm[p] * norm[q]);
  };

  DisjointSets joined(m);
  for (std::size_t p = 0; p < m; ++p) {
    for (std::size_t q = p + 1; q < m; ++q) {
      if (joined_at(cosine(p, q))) joined.join(p, q);
    }
  }
  const std::vector<std::vector<std::size_t>> members = joined.groups();

  std::vector<SimpleIdeal> ideals;
  for (const std::vector<std::size_t>& roots : members) {
    // alpha (positive) is simple unless alpha - beta is a positive root for some positive beta,
    // which is so exactly when <alpha, beta> > 0 and beta is lower than alpha
    std::vector<std::size_t> simple;
    for (std::size_t p : roots) {
      const bool sum = std::any_of(roots.begin(), roots.end(), [&](std::size_t q) {
        return q != p && cosine(p, q) > kJoined && height[q] < height[p];
      });
      if (!sum) simple.push_back(p);
    }
    ideals.push_back(named_ideal(
        spaces.roots, simple,
        [&](std::size_t i, std::size_t j) { return gram(simple[i], simple[j]); }, roots));
  }
  return ideals;
}

std::vector<SimpleIdeal> simple_ideals_of_many(const RealColumns& roots,
                                               const std::vector<double>& height,
                                               const blas::ThreadScope& scope, const Poll& poll) {
  const std::size_t r = roots.rows;
  const std::size_t m = roots.cols;
  std::vector<double> at_h(m);
  std::vector<double> length(m);
  for (std::size_t p = 0; p < m; ++p) {
    at_h[p] = dot(roots.column(p), height.data(), r);
    length[p] = std::sqrt(dot(roots.column(p), roots.column(p), r));
  }
  std::vector<std::size_t> order(m);
  for (std::size_t p = 0; p < m; ++p) order[p] = p;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t p, std::size_t q) { return at_h[p] < at_h[q]; });
  // A positive root is simple exactly when it is not a sum of lower positive roots, all of which
  // lie in the span of the simple roots lower than it: in order of height, the simple roots are
  // those outside the span of the simple roots before them.
  std::vector<std::size_t> simple;
  RealColumns span(r, 0);  // orthonormal
  for (std::size_t first = 0; first < m && span.cols < r; first += kRootBatch) {
    poll();
    const std::size_t count = std::min(kRootBatch, m - first);
    RealColumns batch(r, 0);
    for (std::size_t e = 0; e < count; ++e) batch.append(roots.column(order[first + e]));
    RealColumns rest = batch;
    const std::size_t before = span.cols;
    if (before > 0) {
      const RealColumns along = product(scope, blas::Op::Transpose, span, blas::Op::None, batch);
      const RealColumns inside = product(scope, blas::Op::None, span, blas::Op::None, along);
      for (std::size_t i = 0; i < rest.values.size(); ++i) rest.values[i] -= inside.values[i];
    }
    for (std::size_t e = 0; e < count; ++e) {
      double* v = rest.column(e);
      const auto remove = [&](std::size_t from) {
        for (std::size_t c = from; c < span.cols; ++c) {
          const double a = dot(span.column(c), v, r);
          for (std::size_t i = 0; i < r; ++i) v[i] -= a * span(i, c);
        }
      };
      remove(before);
      const double out = std::sqrt(dot(v, v, r));
      const double whole = length[order[first + e]];
      if (out <= kSpanned * whole) continue;
      if (out < kUnspanned * whole) throw NotGenericEnough{};
      remove(0);  // once more, for a basis orthonormal to rounding
      const double norm = std::sqrt(dot(v, v, r));
      for (std::size_t i = 0; i < r; ++i) v[i] /= norm;
      span.append(v);
      simple.push_back(order[first + e]);
    }
  }
  const std::size_t l = simple.size();
  const RealColumns simple_roots = columns_of(roots, simple);
  const RealColumns gram =
      product(scope, blas::Op::Transpose, simple_roots, blas::Op::None, simple_roots);
  DisjointSets diagram(l);
  for (std::size_t i = 0; i < l; ++i) {
    for (std::size_t j = i + 1; j < l; ++j) {
      if (joined_at(gram(i, j) / std::sqrt(gram(i, i) * gram(j, j)))) diagram.join(i, j);
    }
  }
  const std::vector<std::vector<std::size_t>> diagrams = diagram.groups();
  std::vector<std::size_t> diagram_of(l);
  for (std::size_t g = 0; g < diagrams.size(); ++g) {
    for (std::size_t i : diagrams[g]) diagram_of[i] = g;
  }
  // Every root lies in the span of its ideal's simple roots, orthogonal to all others, and so has
  // a non-zero inner product with one of its own.
  std::vector<std::vector<std::size_t>> members(diagrams.size());
  for (std::size_t first = 0; first < m; first += kRootBatch) {
    poll();
    const std::size_t count = std::min(kRootBatch, m - first);
    RealColumns batch(r, count);
    std::copy(roots.column(first), roots.column(first) + r * count, batch.values.begin());
    const RealColumns inner =
        product(scope, blas::Op::Transpose, simple_roots, blas::Op::None, batch);
    for (std::size_t e = 0; e < count; ++e) {
      std::size_t joined = diagrams.size();
      for (std::size_t i = 0; i < l; ++i) {
        if (!joined_at(inner(i, e) / (length[first + e] * std::sqrt(gram(i, i))))) continue;
        if (joined != diagrams.size() && joined != diagram_of[i]) throw NotGenericEnough{};
        joined = diagram_of[i];
      }
      if (joined == diagrams.size()) throw NotGenericEnough{};
      members[joined].push_back(first + e);
    }
  }
  std::vector<SimpleIdeal> ideals;
  for (std::size_t g = 0; g < diagrams.size(); ++g) {
    const std::vector<std::size_t>& nodes = diagrams[g];
    std::vector<std::size_t> own;
    for (std::size_t i : nodes) own.push_back(simple[i]);
    ideals.push_back(named_ideal(
        roots, own, [&](std::size_t i, std::size_t j) { return gram(nodes[i], nodes[j]); },
        std::move(members[g])));
  }
  return ideals;
}

RealColumns centre_coordinates(std::size_t r, const std::vector<SimpleIdeal>& ideals,
                               const blas::ThreadScope& scope) {
  RealColumns complement(r, r);
  for (std::size_t i = 0; i < r; ++i) complement(i, i) = 1.0;
  std::size_t used = 0;
  for (const SimpleIdeal& ideal : ideals) {
    used += ideal.coroots.cols;
    for (std::size_t c = 0; c < ideal.coroots.cols; ++c) {
      const double* v = ideal.coroots.column(c);
      for (std::size_t j = 0; j < r; ++j) {
        for (std::size_t i = 0; i < r; ++i) complement(i, j) -= v[i] * v[j];
      }
    }
  }
  if (used > r) throw NotGenericEnough{};
  const SymmetricEigen eigen = symmetric_eigen(scope, complement);
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < r; ++i) {
    const bool centre = eigen.values[i] > 0.5;
    if (centre != (i >= used)) throw NotGenericEnough{};  // a projector has eigenvalues 0 and 1
    if (centre) kept.push_back(i);
  }
  return columns_of(eigen.vectors, kept);
}

}  // namespace gorvu
