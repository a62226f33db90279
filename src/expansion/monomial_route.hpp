#pragma once

#include "expansion/pair_expansion.hpp"
#include "expansion/sparse_projection.hpp"

namespace gorvu {

// Whether every basis matrix holds exactly one non-zero entry in every row, as Pauli strings and
// clock-and-shift products do, and their permuted or rescaled forms.
bool is_row_monomial(const SparseBasis& basis);

// The pair products of a row-monomial basis. Each matrix is a map from rows to columns with one
// value per row, so a product is the composition of two maps and d multiplications. When B_i B_j
// and B_j B_i follow the same map (as for any two Pauli strings) their sum or difference is again
// of that kind and is matched, row by row, against the basis matrices that follow it; anything
// else goes through the sparse projection.
void expand_monomial(const SparseBasis& basis, SparseProjection& projection, PairProduct kind,
                     const Poll& poll, const PairSink& sink);

}  // namespace gorvu
