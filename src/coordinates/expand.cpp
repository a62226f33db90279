#include <vector>

#include "coordinates/coordinates.hpp"
#include "core/blas.hpp"
#include "core/matrix.hpp"
#include "core/sparse_vectors.hpp"
#include "expansion/dense_solver.hpp"
#include "expansion/sparse_projection.hpp"
#include "expansion/target_expansion.hpp"

namespace gorvu {

void expand(const SparseBasis& basis, std::span<const Complex> matrices, std::size_t count,
            std::span<Complex> coefficients, const Poll& poll) {
  expand_targets(basis, count, matrices, coefficients, poll);
}

void expand_strings(const StringSums& basis, const StringSums& targets,
                    std::span<Complex> coefficients, const Poll& poll) {
  const std::size_t p = basis.strings.size();
  const std::size_t n = basis.sums.size();
  const std::size_t count = targets.sums.size();
  if (coefficients.size() != count * n) fail("expand_strings: room for the wrong number of values");
  // the targets on the basis's strings, one column of p coordinates each
  std::vector<Complex> columns(Matrix<Complex>::checked_size(count, p), Complex{0.0, 0.0});
  for (std::size_t t = 0; t < count; ++t) {
    const StringSum& sum = targets.sums[t];
    for (std::size_t e = 0; e < sum.ids.size(); ++e) {
      const std::uint32_t coordinate = basis.strings.find(targets.strings.key(sum.ids[e]));
      if (coordinate == StringSet::kAbsent) continue;
      Complex& entry = columns[t * p + coordinate];
      entry = add(entry, sum.values[e]);
    }
  }
  SparseVectorsBuilder vectors(p);
  for (const StringSum& sum : basis.sums) {
    for (std::size_t e = 0; e < sum.ids.size(); ++e) vectors.add(sum.ids[e], sum.values[e]);
    vectors.finish_vector();
  }
  const blas::ThreadScope scope;
  if (auto projection = SparseProjection::analyse(std::move(vectors).build(), p, scope, poll)) {
    PollEvery polls(poll);
    for (std::size_t t = 0; t < count; ++t) {
      polls.step(projection->work_per_target() + 1);
      projection->expand(columns.data() + t * p, coefficients.data() + t * n);
    }
    return;
  }
  std::vector<Complex> system(Matrix<Complex>::checked_size(n, p), Complex{0.0, 0.0});
  for (std::size_t k = 0; k < n; ++k) {
    const StringSum& sum = basis.sums[k];
    for (std::size_t e = 0; e < sum.ids.size(); ++e) system[k * p + sum.ids[e]] = sum.values[e];
  }
  poll();
  const DenseSolver solver(scope, system.data(), p, n);
  std::vector<Complex> work;
  solver.solve(scope, columns.data(), count, coefficients.data(), work);
}

}  // namespace gorvu
