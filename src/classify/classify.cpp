/*
 * Finds the parts of a generated Lie algebra by one of two routes. Sums of strings go to the
 * anticommutation graph when each nonzero generator is one Pauli string; if that gives no answer,
 * they are closed and decomposed, as matrices are from the start. The bound max_dim reaches only
 * the closure, so the graph route can return algebras larger than it.
 */
#include "classify/classify.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "classify/pauli_graph.hpp"
#include "closure/lie_closure.hpp"
#include "decompose/decompose.hpp"
#include "operators/operator_kind.hpp"

namespace gorvu {

namespace {

// Keeps decompose's order and gives each component one copy, so equal ideals stay separate entries
// here, while the graph route can fold them into copies.
template <typename Basis>
Classification parts_of(const std::vector<Component<Basis>>& components) {
  Classification parts;
  for (const Component<Basis>& part : components) {
    parts.push_back({part.type, Count(part.dim), Count(part.rank), 1});
  }
  return parts;
}

// The distinct strings of generators that are each one Pauli string (zero ones left out), or
// nothing when one is a sum of several.
std::optional<std::vector<std::uint32_t>> single_strings(const StringSums& generators,
                                                         const StringForm& form) {
  if (form.letters != Letters::Pauli) return std::nullopt;
  std::vector<std::uint32_t> ids;
  // Indexed by string id, so a repeated generator is passed on once; a repeat of an isolated
  // string would otherwise be counted again in the centre.
  std::vector<bool> seen(generators.strings.size(), false);
  for (const StringSum& sum : generators.sums) {
    std::optional<std::uint32_t> id;
    for (std::size_t t = 0; t < sum.ids.size(); ++t) {
      // The comparison is exact: a tiny coefficient still makes its string count.
      if (sum.values[t] == Complex{0.0, 0.0}) continue;
      if (id && *id != sum.ids[t]) return std::nullopt;
      id = sum.ids[t];
    }
    if (id && !seen[*id]) {
      seen[*id] = true;
      ids.push_back(*id);
    }
  }
  return ids;
}

}  // namespace

void sort_parts(Classification& parts) {
  const auto centre = std::stable_partition(
      parts.begin(), parts.end(), [](const AlgebraPart& p) { return p.type.starts_with("u(1)"); });
  // Sorting starts after the centre, which keeps its place. For example, so(9) and sp(4) both have
  // dimension 36 and rank 4, so the type puts so(9) first.
  std::stable_sort(centre, parts.end(), [](const AlgebraPart& a, const AlgebraPart& b) {
    if (a.dim != b.dim) return a.dim > b.dim;
    if (a.rank != b.rank) return a.rank > b.rank;
    return a.type < b.type;
  });
}

Classification classify(const StringSums& generators, const StringForm& form,
                        std::optional<std::size_t> max_dim, const Poll& poll) {
  const OperatorKind kind = kind_of_sums(generators, form, "generators", "the generators mix");
  if (kind == OperatorKind::Zero) return {};
  // An empty result from either step, ids or parts, leads on to the closure below.
  if (const std::optional<std::vector<std::uint32_t>> ids = single_strings(generators, form)) {
    std::optional<Classification> parts = classify_pauli_strings(generators.strings, *ids, poll);
    if (parts) return std::move(*parts);
  }
  const StringSums basis = lie_closure(generators, form, max_dim, poll);
  return parts_of(decompose(basis, form, poll).parts);
}

Classification classify(const SparseBasis& generators, std::optional<std::size_t> max_dim,
                        const Poll& poll) {
  const SparseBasis basis = lie_closure(generators, max_dim, poll);
  if (basis.size() == 0) return {};
  return parts_of(decompose(basis, poll));
}

Classification classify(const OperatorList& generators, std::optional<std::size_t> max_dim,
                        const Poll& poll) {
  if (const auto* matrices = std::get_if<SparseBasis>(&generators)) {
    return classify(*matrices, max_dim, poll);
  }
  const SumsOfStrings& strings = std::get<SumsOfStrings>(generators);
  return classify(strings.sums, strings.form, max_dim, poll);
}

}  // namespace gorvu
