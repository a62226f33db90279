#pragma once

// operations: su_commutator, cross and dot, which combine coefficient arrays through a table.
// Uses core.

#include "core/index_map.hpp"
#include "core/matrix.hpp"
#include "core/poll.hpp"

namespace gorvu {

// Coefficient arrays are numbered in row-major order of their logical entries, whatever their
// storage order. Contributions to one result entry are added in the order (i ascending, then j).
// Each polls as it walks the pairs.

// Sum over table pairs (i, j) -> (k, f) of (a_i * b_j) * f * basis[k], dropping terms of modulus
// at most 1e-8. An N x N matrix, N the row count of basis[0].
ComplexMatrix su_commutator(const ComplexMatrix& l_a, const ComplexMatrix& l_b,
                            const CommutationTable& f_ijk, const Basis& basis, const Poll& poll);

// Row k, column 0: sum of (f * a_i) * b_j over entries (i, j) -> (k, f) with k below the row count
// of l_a. Shaped like l_a.
ComplexMatrix cross(const ComplexMatrix& l_a, const ComplexMatrix& l_b,
                    const CommutationTable& f_ijk, const Poll& poll);

// Row k, column 0: sum of (t * a_i) * b_j, t the value of the first arrangement of (i, j, k) that
// the table holds. Shaped like l_a.
ComplexMatrix dot(const ComplexMatrix& l_a, const ComplexMatrix& l_b, const CoefficientTable& f_ijk,
                  const Poll& poll);

// What each costs, in table entries and values touched: a walk looks at the pairs (i, j) of the
// arrays or at the table's entries, whichever are fewer; su_commutator adds a basis matrix per
// term; dot looks each triple up in six arrangements, or walks the table.
double cross_work(const ComplexMatrix& l_a, const ComplexMatrix& l_b,
                  const CommutationTable& f_ijk);
double su_commutator_work(const ComplexMatrix& l_a, const ComplexMatrix& l_b,
                          const CommutationTable& f_ijk, const Basis& basis);
double dot_work(const ComplexMatrix& l_a, const ComplexMatrix& l_b, const CoefficientTable& f_ijk);

}  // namespace gorvu
