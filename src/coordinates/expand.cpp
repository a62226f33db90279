/*
 * Finds the coefficients of operators in a basis by handing both kinds of basis to expand_targets:
 * matrices go over as given, while sums of strings are first rewritten as dense columns over the
 * basis's strings. The variant overload picks the path from the basis's kind, and a separate
 * estimate prices the work without doing it.
 */
#include <vector>

#include "coordinates/coordinates.hpp"
#include "core/matrix.hpp"
#include "core/sparse_vectors.hpp"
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
      // The two sets number their strings independently, so a target's id is translated through
      // its key.
      const std::uint32_t coordinate = basis.strings.find(targets.strings.key(sum.ids[e]));
      if (coordinate == StringSet::kAbsent) continue;
      // With p = 3, coordinate 2 of target 1 lands at 1 * 3 + 2 = 5.
      Complex& entry = columns[t * p + coordinate];
      // Adding, not assigning, keeps every contribution when an id repeats within a sum.
      entry = add(entry, sum.values[e]);
    }
  }
  const SparseVectors vectors = vectors_of(basis);
  expand_targets(vectors, sparse_projection_pays(vectors), count, columns, coefficients, poll);
}

void expand(const OperatorList& basis, const ExpansionTargets& targets,
            std::span<Complex> coefficients, const Poll& poll) {
  if (const auto* matrices = std::get_if<SparseBasis>(&basis)) {
    // Targets of the other kind make std::get throw std::bad_variant_access.
    const MatrixTargets& given = std::get<MatrixTargets>(targets);
    expand(*matrices, given.values, given.count, coefficients, poll);
    return;
  }
  expand_strings(std::get<SumsOfStrings>(basis).sums, std::get<SumsOfStrings>(targets).sums,
                 coefficients, poll);
}

double expand_work(const OperatorList& basis, std::size_t count) {
  const auto* matrices = std::get_if<SparseBasis>(&basis);
  // every entry of a dense target is read
  const double read = matrices != nullptr
                          ? static_cast<double>(matrices->dimension() * matrices->dimension())
                          : 0.0;
  // The extra one counts a pass over the basis itself, so zero targets still cost something: 3
  // targets, 6 terms and d = 2 give 4 * (6 + 4) = 40.
  return static_cast<double>(count + 1) * (term_count(basis) + read);
}

}  // namespace gorvu
