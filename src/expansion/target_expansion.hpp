#pragma once

#include <cstddef>
#include <span>

#include "core/complex.hpp"
#include "core/poll.hpp"
#include "core/sparse_basis.hpp"
#include "core/sparse_vectors.hpp"
#include "expansion/pair_expansion.hpp"
#include "expansion/sparse_projection.hpp"

namespace gorvu {

// The least-squares coefficients of `count` targets in the span of N sparse vectors over P
// coordinates: all N of each, none left out, minimum-norm, singular values up to
// rank_tolerance(P, N) times the largest counting as zero. Target t is held in
// targets[t * P, (t + 1) * P) and its coefficients go to coefficients[t * N, (t + 1) * N). When
// `sparse_pays`, the vectors are projected on, at the cost of their non-zero entries per target
// when they are orthogonal and of their overlapping groups when not; otherwise, or when the
// projection cannot take them, one dense system is solved for blocks of targets through BLAS.
// Returns the route taken (Sparse or Dense; Monomial is a route of products only and is refused
// when forced).
Route expand_targets(const SparseVectors& vectors, bool sparse_pays, std::size_t count,
                     std::span<const Complex> targets, std::span<Complex> coefficients,
                     const Poll& poll);

// The same for a basis of d x d matrices, target t the d x d matrix held row by row: projected on
// when the sparse routes pay for the basis.
Route expand_targets(const SparseBasis& basis, std::size_t count, std::span<const Complex> targets,
                     std::span<Complex> coefficients, const Poll& poll);

// Whether projecting on sparse vectors pays against one dense system: at most a quarter of the
// N P entries non-zero.
bool sparse_projection_pays(const SparseVectors& vectors);

// All N coefficients of each of `count` targets of P coordinates (targets[t * P, (t + 1) * P) to
// coefficients[t * N, (t + 1) * N)), shared among up to `allowed` threads when there is work
// enough; every target's coefficients are those of one thread's expand, bit for bit.
void expand_sparse_targets(const SparseProjection& projection, std::size_t count,
                           const Complex* targets, Complex* coefficients, std::size_t allowed,
                           const Poll& poll);

}  // namespace gorvu
