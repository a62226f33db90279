#pragma once

// strings: Pauli strings and qudit Weyl strings packed in bits, their products with phases, sums of
// strings and the conversions between sums and matrices. Nothing of size d^n is formed except the
// matrices asked for. Uses core and generators (the clock and shift).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/complex.hpp"
#include "core/poll.hpp"
#include "core/sparse_basis.hpp"
#include "strings/string_form.hpp"
#include "strings/string_set.hpp"

namespace gorvu {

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

// The d^n x d^n matrix of each sum (d^n must fit the caller's limit on matrices).
SparseBasis matrices_of_sums(const StringForm& form, const StringSums& sums, const Poll& poll);

// The expansion of each d^n x d^n matrix as above, its strings interned in `strings`.
std::vector<StringSum> sums_of_matrices(const StringForm& form, const SparseBasis& matrices,
                                        StringSet& strings, const Poll& poll);

}  // namespace gorvu
