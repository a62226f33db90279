#include "decompose/decompose.hpp"

#include <algorithm>
#include <cmath>

#include "decompose/real_columns.hpp"
#include "decompose/root_spaces.hpp"
#include "decompose/root_system.hpp"

namespace gorvu {

namespace {

using blas::Op;

// Generic elements tried before the roots are declared inseparable: each fails with a chance of
// about one in a hundred even for algebras of thousands of dimensions.
constexpr int kAttempts = 5;

std::string centre_name(std::size_t c) { return c == 1 ? "u(1)" : "u(1)^" + std::to_string(c); }

// The complement, in t, of the spans of the ideals' roots: the centre.
RealColumns centre_of(const RootSpaces& spaces, const std::vector<SimpleIdeal>& ideals,
                      const blas::ThreadScope& scope) {
  const std::size_t r = spaces.rank();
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
  return product(scope, Op::None, spaces.cartan, Op::None, columns_of(eigen.vectors, kept));
}

std::vector<Component<std::vector<double>>> parts(const RootSpaces& spaces,
                                                  const std::vector<SimpleIdeal>& ideals,
                                                  const blas::ThreadScope& scope) {
  std::vector<Component<std::vector<double>>> result;
  RealColumns centre = centre_of(spaces, ideals, scope);
  if (centre.cols > 0) {
    result.push_back(
        {centre_name(centre.cols), centre.cols, centre.cols, std::move(centre.values)});
  }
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
  std::stable_sort(result.begin() + static_cast<std::ptrdiff_t>(first_ideal), result.end(),
                   [](const auto& a, const auto& b) {
                     if (a.dim != b.dim) return a.dim > b.dim;
                     if (a.rank != b.rank) return a.rank > b.rank;
                     return a.type < b.type;
                   });
  return result;
}

}  // namespace

std::vector<Component<std::vector<double>>> decompose(const AdjointAction& algebra,
                                                      const blas::ThreadScope& scope,
                                                      const Poll& poll,
                                                      const std::vector<std::uint32_t>& torus) {
  if (algebra.dimension() == 0) return {};
  std::vector<std::uint32_t> offered = torus;
  for (int attempt = 0;;) {
    try {
      const RootSpaces spaces =
          root_spaces(algebra, 0x6A09E667F3BCC909ULL + static_cast<std::uint64_t>(attempt), offered,
                      scope, poll);
      return parts(spaces, simple_ideals(spaces, scope), scope);
    } catch (const NotMaximalTorus&) {
      offered.clear();  // the same attempt with a generic element
    } catch (const NotGenericEnough&) {
      if (++attempt == kAttempts) {
        reject_value(
            "the roots of algebra could not be told apart: is it closed under the commutator to "
            "rounding?");
      }
    }
  }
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
    parts.push_back({std::move(part.type), part.dim, part.rank,
                     SumsOfStrings{{found.strings, std::move(part.basis)}, sums.form}});
  }
  return parts;
}

}  // namespace gorvu
