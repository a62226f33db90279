#include "expansion/target_expansion.hpp"

#include <algorithm>
#include <vector>

#include "core/blas.hpp"
#include "core/failure.hpp"
#include "core/memory.hpp"
#include "expansion/dense_solver.hpp"
#include "expansion/sparse_projection.hpp"

namespace gorvu {

namespace {

// Entries read between two polls: a few milliseconds of work.
constexpr std::size_t kWorkBetweenPolls = std::size_t{1} << 20;
// Target entries in one block of the dense route: bounds the working memory.
constexpr std::size_t kBlockEntries = std::size_t{1} << 16;

void expand_sparse_targets(SparseProjection& projection, std::size_t count, const Complex* targets,
                           Complex* coefficients, const Poll& poll) {
  const std::size_t m = projection.coordinates();
  const std::size_t n = projection.size();
  const std::size_t work = projection.work_per_target() + 1;
  std::size_t since_poll = 0;
  for (std::size_t t = 0; t < count; ++t) {
    since_poll += work;
    if (since_poll >= kWorkBetweenPolls) {
      since_poll = 0;
      poll();
    }
    projection.expand(targets + t * m, coefficients + t * n);
  }
}

void expand_dense_targets(const SparseBasis& basis, std::size_t count, const Complex* targets,
                          Complex* coefficients, const blas::ThreadScope& scope, const Poll& poll) {
  const std::size_t n = basis.size();
  const std::size_t m = basis.dimension() * basis.dimension();
  const std::vector<Complex> system = dense_system(SparseVectors::of(basis));
  const DenseSolver solver(scope, system.data(), m, n);
  const std::size_t block = std::max<std::size_t>(1, kBlockEntries / std::max<std::size_t>(1, m));
  std::vector<Complex> work;
  for (std::size_t first = 0; first < count; first += block) {
    poll();
    const std::size_t used = std::min(block, count - first);
    solver.solve(scope, targets + first * m, used, coefficients + first * n, work);
  }
}

}  // namespace

Route expand_targets(const SparseBasis& basis, std::size_t count, std::span<const Complex> targets,
                     std::span<Complex> coefficients, const Poll& poll) {
  const Route route = forced_route();
  const std::size_t m = basis.dimension() * basis.dimension();
  const std::size_t n = basis.size();
  if (targets.size() != count * m || coefficients.size() != count * n) {
    fail("expand_targets: " + std::to_string(count) + " targets need " + std::to_string(count * m) +
         " values and room for " + std::to_string(count * n) + " coefficients");
  }
  if (route == Route::Monomial) fail_route(route);
  const blas::ThreadScope scope;
  if (route == Route::Sparse || (route == Route::Automatic && sparse_routes_pay(basis))) {
    if (auto projection = SparseProjection::analyse(basis, scope, poll)) {
      expand_sparse_targets(*projection, count, targets.data(), coefficients.data(), poll);
      return Route::Sparse;
    }
    if (route == Route::Sparse) fail_route(route);
  }
  if (m == 0 || n == 0) {
    std::fill(coefficients.begin(), coefficients.end(), Complex{0.0, 0.0});
  } else {
    expand_dense_targets(basis, count, targets.data(), coefficients.data(), scope, poll);
  }
  return Route::Dense;
}

}  // namespace gorvu
