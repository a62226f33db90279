#pragma once

#include <cstddef>
#include <span>

#include "core/complex.hpp"
#include "core/poll.hpp"
#include "core/sparse_basis.hpp"
#include "expansion/pair_expansion.hpp"
#include "expansion/sparse_projection.hpp"

namespace gorvu {

// The least-squares coefficients of `count` targets in the basis: all N of each, none left out,
// minimum-norm, singular values up to rank_tolerance(d * d, N) times the largest counting as zero.
// Target t is the d x d matrix held row by row in targets[t * d * d, (t + 1) * d * d); its
// coefficients go to coefficients[t * N, (t + 1) * N). A sparse basis is projected on, at the cost
// of its non-zero entries per target when its matrices are orthogonal and of its overlapping groups
// when not; a dense one is solved for blocks of targets through BLAS. Returns the route taken
// (Sparse or Dense; Monomial is a route of products only and is refused when forced).
Route expand_targets(const SparseBasis& basis, std::size_t count, std::span<const Complex> targets,
                     std::span<Complex> coefficients, const Poll& poll);

// All N coefficients of each of `count` targets of P coordinates (targets[t * P, (t + 1) * P) to
// coefficients[t * N, (t + 1) * N)), shared among up to `allowed` threads when there is work
// enough; every target's coefficients are those of one thread's expand, bit for bit.
void expand_sparse_targets(const SparseProjection& projection, std::size_t count,
                           const Complex* targets, Complex* coefficients, std::size_t allowed,
                           const Poll& poll);

}  // namespace gorvu
