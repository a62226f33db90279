#pragma once

#include "tables/pair_expansion.hpp"

namespace gorvu {

// The pair products of a dense basis through BLAS: one projector onto the basis (D^-1 A^H for
// orthogonal matrices, else the pseudo-inverse from one singular value decomposition), applied
// with one matrix product to each block of targets, whose products are matrix products as well.
// Blocks are shared among up to `threads` threads when there is enough work.
void expand_dense(const SparseBasis& basis, PairProduct kind, std::size_t threads, const Poll& poll,
                  const PairSink& sink);

}  // namespace gorvu
