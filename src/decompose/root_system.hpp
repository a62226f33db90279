#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/blas.hpp"
#include "core/poll.hpp"
#include "decompose/real_columns.hpp"
#include "decompose/root_spaces.hpp"

namespace gorvu {

// A simple ideal as its roots show it: its type, its root planes and an orthonormal basis of the
// span of its roots in t (in the coordinates of RootSpaces::cartan).
struct SimpleIdeal {
  std::string type;
  std::vector<std::size_t> planes;
  RealColumns coroots;  // r x rank
};

// The irreducible parts of the root system (roots joined through non-zero inner products), each
// named by its Dynkin diagram. Throws NotGenericEnough when the roots found do not form a root
// system to rounding.
std::vector<SimpleIdeal> simple_ideals(const RootSpaces& spaces, const blas::ThreadScope& scope);

// The same for thousands of roots (r x m, each positive at `height`), without comparing every
// pair: the simple roots are found in order of height, and each root joins the diagram of the
// simple roots it is not orthogonal to. Work m r^2, memory r m.
std::vector<SimpleIdeal> simple_ideals_of_many(const RealColumns& roots,
                                               const std::vector<double>& height,
                                               const blas::ThreadScope& scope, const Poll& poll);

// The centre in t (r x c, orthonormal, in the coordinates of t): the complement of the spans of
// the ideals' coroots. Throws NotGenericEnough when those spans are not orthogonal to rounding.
RealColumns centre_coordinates(std::size_t r, const std::vector<SimpleIdeal>& ideals,
                               const blas::ThreadScope& scope);

// The name of the compact simple algebra whose Cartan matrix is `cartan` (l x l, a_ij =
// 2 <a_i, a_j> / <a_j, a_j>) with simple roots of squared lengths `lengths`, and the number of its
// positive roots; an empty name when it is no Dynkin diagram.
struct DynkinType {
  std::string name;
  std::size_t positive_roots = 0;
};
DynkinType dynkin_type(const std::vector<std::vector<int>>& cartan,
                       const std::vector<double>& lengths);

}  // namespace gorvu
