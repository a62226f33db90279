#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "classify/classify.hpp"
#include "core/poll.hpp"
#include "strings/string_set.hpp"

namespace gorvu {

// The algebra that distinct Pauli strings (ids of a qubit StringSet, each taken with a real or
// each with an imaginary coefficient) generate, from their anticommutation graph, or nothing when
// no proven step names it (the caller then closes the strings).
//
// The algebra is spanned by the strings S it contains: the generators and, for s and t in S that
// anticommute, s t. The centre is spanned by the generators that commute with all others, and
// each connected component of the graph gives a semisimple ideal. For one component of k strings
// v_i, let A = F2^k with the form B(e_i, e_j) = [v_i, v_j anticommute], R_A its radical,
// W = A / R_A (dimension 2m) and Q(x) = |x| + #(edges inside x) the quadratic form with Q(e_i) = 1
// and polarisation B. The images of the strings in W generate, by anticommuting products, a set
// S_W; its strings span one irreducible block, and the component's ideal is 2^delta copies of
// that block's algebra, where 2^delta is the number of strings of the component over each point
// of S_W. Both are found by walking S_W with one lift in A per point (the lifts of one point
// differ by a subspace D of R_A, and delta is the dimension of its image among the strings), as
// long as S_W holds at most (m + 1)(2m + 1) points. The transvections t_w, w in S_W, generate an
// irreducible subgroup of Sp(W); by McLaughlin's classification it is Sp(W), an orthogonal group
// O(Q_W), or a symmetric group S_N with N = 2m + 1 or 2m + 2, whose S_W is then the N(N - 1) / 2
// transpositions and whose block is so(N). Beyond that bound S_W is therefore every non-zero point
// (su(2^m)) or every point with Q_W = 1 (so(2^m) for Arf invariant 0, sp(2^(m-1)) for 1), and the
// copies follow from the radical: 2^rho with rho the dimension of the strings' radical, halved when
// Q is consistent with the strings' own linear relations but not zero on their radical.
std::optional<Classification> classify_pauli_strings(const StringSet& strings,
                                                     std::span<const std::uint32_t> ids,
                                                     const Poll& poll);

}  // namespace gorvu
