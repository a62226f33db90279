/*
 * Turns generator sums into the sums of their closure: the operators object gives the loop its
 * coordinates and products, and after the run each vector of the loop's space becomes a sum of
 * strings again.
 */
#include <string>
#include <vector>

#include "closure/closing_loop.hpp"
#include "core/blas.hpp"
#include "operators/operator_kind.hpp"
#include "operators/string_operators.hpp"
#include "strings/strings.hpp"

namespace gorvu {

StringSums string_lie_closure(const StringSums& generators, const StringForm& form,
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
    loop.space().vector(v, slots, values);
    sums.push_back(operators.to_operator(slots, values));
  }
  // Read only after the last to_operator call, which may still intern mirror strings that the ids
  // in the sums refer to.
  return {operators.strings(), std::move(sums)};
}

}  // namespace gorvu
