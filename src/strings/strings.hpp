#pragma once

// strings: Pauli strings and qudit Weyl strings packed in bits, their products with phases, sums of
// strings, the Lie closure of sums, the coefficient tensors of a basis of sums, and conversions
// between sums and matrices. Nothing of size d^n is formed except the matrices asked for. Uses
// core, generators (the clock and shift), expansion (the rank rule and threshold), closure (the
// rules and the growing orthonormal space) and tensors (the tensor format).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "operators/operator_kind.hpp"
#include "core/complex.hpp"
#include "core/poll.hpp"
#include "core/sparse_basis.hpp"
#include "strings/string_form.hpp"
#include "strings/string_set.hpp"
#include "tensors/tensors.hpp"

namespace gorvu {

// The kind that the sums share, by the rules of kind_of_all for matrices: a sum is Hermitian or
// anti-Hermitian as the matrix it stands for, and refused with ValueError naming it `name`[k] when
// it is neither or when two kinds meet ("`subject` Hermitian and anti-Hermitian matrices").
OperatorKind kind_of_sums(const StringSums& sums, const StringForm& form, const std::string& name,
                          const std::string& subject);

// The Lie closure of sums of strings, by the rules of lie_closure on matrices: an orthonormal
// basis under Re tr(A^H B) / d^n, of the generators' kind, whose first elements span the
// generators in their order. The result's set holds the generators' strings and those the
// brackets met.
StringSums string_lie_closure(const StringSums& generators, const StringForm& form,
                              std::optional<std::size_t> max_dim, const Poll& poll);

// The structure and d tensors of a basis of sums, as structure_tensor and d_tensor give them for
// the same basis as matrices: the least squares runs over the distinct strings of the basis (its
// rows), through the engine's sparse projection or, when that cannot take the basis, one dense
// system.
CoefficientTensor string_structure_tensor(const StringSums& basis, const StringForm& form,
                                          const Poll& poll);
CoefficientTensor string_d_tensor(const StringSums& basis, const StringForm& form,
                                  const Poll& poll);

// The d^n x d^n matrix of a sum of strings, built from the site matrices of the form, as compressed
// rows: row r holds values[row_start[r] ... row_start[r + 1]) at the columns beside them, columns
// ascending. Site 0 is the leftmost factor of the Kronecker product.
struct CompressedRows {
  std::size_t dimension = 0;
  std::vector<std::int64_t> row_start;
  std::vector<std::int64_t> columns;
  std::vector<Complex> values;
};
CompressedRows matrix_of_sum(const StringForm& form, const StringSet& strings, const StringSum& sum,
                             const Poll& poll);

// The expansion of a d^n x d^n matrix in the strings of n sites, tr(W^H M) / d^n for each string
// W built from the site matrices of the form, leaving out coefficients below 1e-13 of the
// matrix's norm.
StringSums strings_of_matrix(const StringForm& form, const SparseBasis& matrix, const Poll& poll);

}  // namespace gorvu
