/*
 * Splits an algebra into its centre and simple ideals and gives a basis of each. The coordinate
 * version gets a Cartan subalgebra and root planes from root_spaces, has simple_ideals group them,
 * and assembles the columns in `parts`, all inside a callback that with_generic_elements runs with
 * a seed. The OperatorList version picks the overload for the kind it holds and repacks the
 * resulting parts.
 */
#include "decompose/decompose.hpp"

#include <algorithm>
#include <cmath>

#include "decompose/real_columns.hpp"
#include "decompose/root_spaces.hpp"
#include "decompose/root_system.hpp"

namespace gorvu {

namespace {

using blas::Op;

// The complement, in t, of the spans of the ideals' coroots: the centre.
RealColumns centre_of(const RootSpaces& spaces, const std::vector<SimpleIdeal>& ideals,
                      const blas::ThreadScope& scope) {
  // The centre's coordinates are relative to the Cartan basis; the product with spaces.cartan
  // expresses them in the n coordinates of the algebra.
  return product(scope, Op::None, spaces.cartan, Op::None,
                 centre_coordinates(spaces.rank(), ideals, scope));
}

// An ideal gets two columns for each of its planes and one for each coroot column, the latter
// count being its rank: 3 planes and 2 coroots give 3 * 2 + 2 = 8 columns, the dimension of su(3).
std::vector<Component<std::vector<double>>> parts(const RootSpaces& spaces,
                                                  const std::vector<SimpleIdeal>& ideals,
                                                  const blas::ThreadScope& scope) {
  std::vector<Component<std::vector<double>>> result;
  RealColumns centre = centre_of(spaces, ideals, scope);
  if (centre.cols > 0) {
    // The centre is abelian, so its rank equals its dimension.
    result.push_back(
        {centre_name(centre.cols), centre.cols, centre.cols, std::move(centre.values)});
  }
  // This is 1 when a centre was pushed and 0 otherwise, so the ordering below leaves the centre in
  // front.
  const std::size_t first_ideal = result.size();
  for (const SimpleIdeal& ideal : ideals) {
    RealColumns basis(spaces.cartan.rows, 0);
    for (std::size_t p : ideal.planes) {
      basis.append(spaces.planes.column(2 * p));
      basis.append(spaces.planes.column(2 * p + 1));
    }
    const RealColumns torus = product(scope, Op::None, spaces.cartan, Op::None, ideal.coroots);
    for (std::size_t c = 0; c < torus.cols; ++c) basis.append(torus.column(c));
    result.push_back({ideal.type, basis.cols, ideal.coroots.cols, std::move(basis.values)});
  }
  order_ideals(result, first_ideal);
  return result;
}

}  // namespace

std::string centre_name(std::size_t c) { return c == 1 ? "u(1)" : "u(1)^" + std::to_string(c); }

std::vector<Component<std::vector<double>>> decompose(const AdjointAction& algebra,
                                                      const blas::ThreadScope& scope,
                                                      const Poll& poll,
                                                      const std::vector<std::uint32_t>& torus) {
  if (algebra.dimension() == 0) return {};
  // One copy serves all seeds: once the offered torus has been refused it stays cleared, and a
  // later seed does not try it again.
  std::vector<std::uint32_t> offered = torus;
  return with_generic_elements([&](std::uint64_t seed) {
    // Only NotMaximalTorus leads to another round with the same seed; any other exception passes
    // out to with_generic_elements.
    for (;;) {
      try {
        const RootSpaces spaces = root_spaces(algebra, seed, offered, scope, poll);
        return parts(spaces, simple_ideals(spaces, scope), scope);
      } catch (const NotMaximalTorus&) {
        offered.clear();  // the same seed with a generic element
      }
    }
  });
}

std::vector<Component<OperatorList>> decompose(const OperatorList& algebra, const Poll& poll) {
  std::vector<Component<OperatorList>> parts;
  if (const auto* matrices = std::get_if<SparseBasis>(&algebra)) {
    for (Component<SparseBasis>& part : decompose(*matrices, poll)) {
      parts.push_back({std::move(part.type), part.dim, part.rank, std::move(part.basis)});
    }
    return parts;
  }
  const SumsOfStrings& sums = std::get<SumsOfStrings>(algebra);
  StringComponents found = decompose(sums.sums, sums.form, poll);
  for (Component<std::vector<StringSum>>& part : found.parts) {
    // The string set is copied for each part while the basis is moved, because the parts that
    // follow still need the set.
    parts.push_back({std::move(part.type), part.dim, part.rank,
                     SumsOfStrings{{found.strings, std::move(part.basis)}, sums.form}});
  }
  return parts;
}

}  // namespace gorvu
