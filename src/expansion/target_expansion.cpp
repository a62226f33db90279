/*
 * Finds the coefficients of given targets over a set of vectors by a sparse or a dense route. The
 * sparse projection is tried when it is forced or expected to pay; if the analysis yields none,
 * dense solves in blocks take over, unless the sparse route was forced, which fails. Sparse work
 * is split among threads that write disjoint slices of the output, and only the calling thread
 * polls.
 */
#include "expansion/target_expansion.hpp"

#include <algorithm>
#include <stop_token>
#include <thread>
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
// Work (entries read) that pays for a thread of its own: a millisecond or so.
constexpr double kWorkPerThread = 1 << 20;

void expand_dense_targets(const SparseVectors& vectors, std::size_t count, const Complex* targets,
                          Complex* coefficients, const blas::ThreadScope& scope, const Poll& poll) {
  const std::size_t n = vectors.size();
  const std::size_t m = vectors.coordinates();
  DenseTargets dense(scope, vectors);
  // The last block may be short: 10 targets in blocks of 4 are solved as 4, 4 and 2.
  for (std::size_t first = 0; first < count; first += dense.block()) {
    poll();
    dense.solve(targets + first * m, std::min(dense.block(), count - first),
                coefficients + first * n);
  }
}

}  // namespace

void expand_sparse_targets(const SparseProjection& projection, std::size_t count,
                           const Complex* targets, Complex* coefficients, std::size_t allowed,
                           const Poll& poll) {
  if (count == 0) return;
  const std::size_t m = projection.coordinates();
  const std::size_t n = projection.size();
  // The added 1 keeps the cost above zero, so even targets that read no entries count towards
  // threads and polls.
  const std::size_t work = projection.work_per_target() + 1;
  const auto expand_run = [&](std::size_t first, std::size_t last, const auto& keep_going) {
    std::vector<Complex> scratch;
    for (std::size_t t = first; t < last && keep_going(); ++t) {
      projection.expand(targets + t * m, coefficients + t * n, scratch);
    }
  };
  // Targets are shared out in equal runs, as combine shares its rows: the calling thread takes the
  // first run and alone polls; a poll that throws stops the helpers as their jthreads are
  // destroyed.
  const double total = static_cast<double>(count) * static_cast<double>(work);
  // Ten targets of work 2^19 total 5 * 2^20 and get five threads if allowed. The upper bound must
  // be at least 1: the early return ensures it for count, the caller for allowed.
  const std::size_t threads = std::clamp<std::size_t>(
      static_cast<std::size_t>(total / kWorkPerThread), 1, std::min(allowed, count));
  // Rounded up so that the runs cover every target. Five targets on four threads give runs of 2,
  // and the fourth would start at 6, past the end 5, so its loop does nothing.
  const std::size_t run = (count + threads - 1) / threads;
  std::vector<std::jthread> helpers;
  for (std::size_t h = 1; h < threads; ++h) {
    // h is copied because the loop goes on changing it. What is captured by reference is declared
    // before helpers and so outlives the threads.
    helpers.emplace_back([&, h](std::stop_token stop) {
      expand_run(h * run, std::min(count, (h + 1) * run), [&] { return !stop.stop_requested(); });
    });
  }
  std::size_t since_poll = 0;
  expand_run(0, std::min(count, run), [&] {
    since_poll += work;
    if (since_poll >= kWorkBetweenPolls) {
      since_poll = 0;
      poll();
    }
    return true;
  });
  // The explicit join lets helpers finish: the destructor of a jthread requests a stop first,
  // which would leave targets unexpanded.
  for (std::jthread& helper : helpers) helper.join();
}

bool sparse_projection_pays(const SparseVectors& vectors) {
  return vectors.nonzeros() <= vectors.coordinates() * vectors.size() / 4;
}

Route expand_targets(const SparseVectors& vectors, bool sparse_pays, std::size_t count,
                     std::span<const Complex> targets, std::span<Complex> coefficients,
                     const Poll& poll) {
  const Route route = forced_route();
  const std::size_t m = vectors.coordinates();
  const std::size_t n = vectors.size();
  if (targets.size() != count * m || coefficients.size() != count * n) {
    fail("expand_targets: " + std::to_string(count) + " targets need " + std::to_string(count * m) +
         " values and room for " + std::to_string(count * n) + " coefficients");
  }
  if (route == Route::Monomial) fail_route(route);
  const blas::ThreadScope scope;
  if (route == Route::Sparse || (route == Route::Automatic && sparse_pays)) {
    if (auto projection = SparseProjection::analyse(vectors, m, scope, poll)) {
      expand_sparse_targets(*projection, count, targets.data(), coefficients.data(),
                            scope.allowed(), poll);
      return Route::Sparse;
    }
    if (route == Route::Sparse) fail_route(route);
  }
  // With no coordinates or no vectors there is no system to solve, and the coefficients, if there
  // are any, are zero.
  if (m == 0 || n == 0) {
    std::fill(coefficients.begin(), coefficients.end(), Complex{0.0, 0.0});
  } else {
    expand_dense_targets(vectors, count, targets.data(), coefficients.data(), scope, poll);
  }
  return Route::Dense;
}

Route expand_targets(const SparseBasis& basis, std::size_t count, std::span<const Complex> targets,
                     std::span<Complex> coefficients, const Poll& poll) {
  return expand_targets(SparseVectors::of(basis), sparse_routes_pay(basis), count, targets,
                        coefficients, poll);
}

}  // namespace gorvu
