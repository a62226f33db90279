#pragma once

#include "core/blas.hpp"
#include "expansion/pair_expansion.hpp"

namespace gorvu {

// The pair products of a dense basis through BLAS: one projector onto the basis (D^-1 A^H for
// orthogonal matrices, else the pseudo-inverse from one singular value decomposition), applied
// with one matrix product to each block of targets, whose products are matrix products as well.
// Blocks are shared among the threads that the scope allows when there is enough work.
void expand_dense(const SparseBasis& basis, PairProduct kind, const blas::ThreadScope& scope,
                  const Poll& poll, const PairSink& sink);

}  // namespace gorvu
