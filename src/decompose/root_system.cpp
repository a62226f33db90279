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
      const double c = std::abs(cosine(p, q));
      if (c > kGapLow && c < kGapHigh) throw NotGenericEnough{};
      if (c > kJoined) joined.join(p, q);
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
    const std::size_t l = simple.size();
    std::vector<std::vector<int>> cartan(l, std::vector<int>(l));
    std::vector<double> lengths(l);
    for (std::size_t i = 0; i < l; ++i) {
      lengths[i] = gram(simple[i], simple[i]);
      for (std::size_t j = 0; j < l; ++j) {
        const double a = 2.0 * gram(simple[i], simple[j]) / gram(simple[j], simple[j]);
        cartan[i][j] = static_cast<int>(std::lround(a));
        if (std::abs(a - cartan[i][j]) > 0.1) throw NotGenericEnough{};
      }
    }
    const DynkinType type = dynkin_type(cartan, lengths);
    if (type.name.empty() || type.positive_roots != roots.size()) throw NotGenericEnough{};
    SimpleIdeal ideal{type.name, roots, columns_of(spaces.roots, simple)};
    if (!orthonormalise(ideal.coroots, 1e-3)) throw NotGenericEnough{};
    ideals.push_back(std::move(ideal));
  }
  return ideals;
}

}  // namespace gorvu
