#pragma once

#include <optional>

#include "core/matrix.hpp"
#include "core/sparse_basis.hpp"
#include "expansion/pair_expansion.hpp"

namespace gorvu {

// The checks that both table functions make before any pair, in this order: the basis is not
// empty; with d the row count of B_0, every matrix is held row-major and has at least d * d
// entries; the first d * d entries of every matrix are finite. Returns the basis as sparse
// matrices when every matrix is d x d with d > 0, and nothing otherwise.
std::optional<SparseBasis> checked_square_basis(const Basis& basis);

// The road of both table functions: the checks above, then the pair expansion of a basis of
// d x d matrices (d > 0). Any other basis is walked as below, and its table is then empty.
void expand_checked_pairs(const Basis& basis, PairProduct kind, const Poll& poll,
                          const PairSink& sink);

// For a basis whose matrices are not all d x d (d > 0): forms the target of every pair in the
// order of the expansion and fails where the first one cannot be formed, with the text of the
// product, sum or difference that fails, or where it overflows or does not have d * d entries.
// Returns when every target can be formed, and the table is then empty: with d > 0, targets of
// every pair exist only when all matrices are d x d, so here there is either no pair at all (one
// matrix, commutators) or d = 0 and no target has an entry.
void walk_unequal_shapes(const Basis& basis, PairProduct kind);

}  // namespace gorvu
