/*
 * Computes a basis of the generated Lie algebra by wrapping the generators in an operator model,
 * running ClosingLoop over it and translating the resulting orthonormal vectors back into the
 * generators' own form. The matrix and string versions take the same path: settle the common kind,
 * return early when everything is zero, close, then write out vector by vector. The last overload
 * picks between them by what the list holds.
 */
#include "closure/lie_closure.hpp"

#include "closure/closing_loop.hpp"
#include "operators/matrix_operators.hpp"
#include "operators/operator_kind.hpp"
#include "operators/string_operators.hpp"

namespace gorvu {

SparseBasis lie_closure(const SparseBasis& generators, std::optional<std::size_t> max_dim,
                        const Poll& poll) {
  const OperatorKind kind = kind_of_all(generators, "generators", "the generators mix", poll);
  // only zero matrices: the zero algebra
  if (kind == OperatorKind::Zero) return SparseBasisBuilder(generators.dimension()).build();
  const blas::ThreadScope scope;
  // The loop keeps a reference to this model, so it must outlive the loop; it is used again below
  // to turn coordinates into matrix entries.
  MatrixOperators operators(generators, kind, poll);
  ClosingLoop<MatrixOperators> loop(operators, max_dim, scope, poll);
  loop.run();
  // the basis by its non-zero entries: a sparse algebra stays as small as it is
  const OrthonormalSpace& space = loop.space();
  SparseBasisBuilder result(generators.dimension());
  std::vector<std::uint32_t> slots;
  std::vector<double> values;
  for (std::size_t v = 0; v < space.size(); ++v) {
    poll();  // thousands of elements of many entries each take seconds to write out
    space.vector(v, slots, values);
    for (std::size_t e = 0; e < slots.size(); ++e) {
      operators.to_operator_entries(
          slots[e], values[e],
          [&](std::size_t r, std::size_t c, Complex z) { result.add(r, c, z); });
    }
    // Ends the current matrix, so that vector v of the space becomes matrix v of the result.
    result.finish_matrix();
  }
  return std::move(result).build();
}

StringSums lie_closure(const StringSums& generators, const StringForm& form,
                       std::optional<std::size_t> max_dim, const Poll& poll) {
  const OperatorKind kind = kind_of_sums(generators, form, "generators", "the generators mix");
  if (kind == OperatorKind::Zero) return {generators.strings, {}};  // only zeros: the zero algebra
  const blas::ThreadScope scope;
  StringOperators operators(generators, form, kind);
  ClosingLoop<StringOperators> loop(operators, max_dim, scope, poll);
  loop.run();
  std::vector<StringSum> sums;
  std::vector<std::uint32_t> slots;
  std::vector<double> values;
  for (std::size_t v = 0; v < loop.space().size(); ++v) {
    poll();
    loop.space().vector(v, slots, values);
    sums.push_back(operators.to_operator(slots, values));
  }
  // The strings are taken from the model rather than from the generators, because brackets can
  // meet strings that no generator contains.
  return {operators.strings(), std::move(sums)};
}

OperatorList lie_closure(const OperatorList& generators, std::optional<std::size_t> max_dim,
                         const Poll& poll) {
  if (const auto* matrices = std::get_if<SparseBasis>(&generators)) {
    return lie_closure(*matrices, max_dim, poll);
  }
  const SumsOfStrings& sums = std::get<SumsOfStrings>(generators);
  return SumsOfStrings{lie_closure(sums.sums, sums.form, max_dim, poll), sums.form};
}

}  // namespace gorvu
