#pragma once

#include "expansion/pair_expansion.hpp"
#include "expansion/sparse_projection.hpp"

namespace gorvu {

// The pair products of a sparse basis, formed from their non-zero entries and expanded through
// the sparse projection. Only pairs whose supports meet (a column of one matrix is a row of the
// other that holds entries) are formed; the rest have zero products.
void expand_sparse(const SparseBasis& basis, SparseProjection& projection, PairProduct kind,
                   const Poll& poll, const PairSink& sink);

}  // namespace gorvu
