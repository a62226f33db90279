#pragma once

// coordinates: operators from their coefficients in a basis, and coefficients of operators, for
// bases of matrices or of sums of strings. Uses core, strings (values), operators and expansion.

#include <cstddef>
#include <span>
#include <variant>

#include "core/complex.hpp"
#include "core/poll.hpp"
#include "core/sparse_basis.hpp"
#include "operators/operator_list.hpp"
#include "strings/string_set.hpp"

namespace gorvu {

// sum_k c[t][k] B_k for every row t of `coefficients` (rows x N values, row by row, N the size of
// the basis), written into `out`: rows matrices of d x d values, each row by row. A sparse basis is
// walked entry by entry, adding the terms in the order of k; a basis that fills much of its
// matrices goes through matrix products.
void combine(const SparseBasis& basis, std::span<const Complex> coefficients, std::size_t rows,
             std::span<Complex> out, const Poll& poll);

// The coefficients of `count` matrices (d x d values each, row by row) in the basis, written into
// `coefficients` (N per matrix): the minimum-norm least-squares solution with the rank rule of the
// tables, by the engine's projection for sparse bases and its solves for dense ones.
void expand(const SparseBasis& basis, std::span<const Complex> matrices, std::size_t count,
            std::span<Complex> coefficients, const Poll& poll);

// The same for sums of strings in a basis of sums of strings of the same sites (one set of strings
// each): least squares over the basis's strings, in which the strings are orthonormal; a target's
// part on other strings is orthogonal to every basis element and drops out.
void expand_strings(const StringSums& basis, const StringSums& targets,
                    std::span<Complex> coefficients, const Poll& poll);

// The same sums as operators of the basis's kind: matrices held by their non-zero entries (the
// result costs what the terms hold, not d^2), or sums over the basis's strings.
OperatorList combine(const OperatorList& basis, std::span<const Complex> coefficients,
                     std::size_t rows, const Poll& poll);

// Targets to expand: `count` d x d matrices, each row by row, or sums of strings.
struct MatrixTargets {
  std::span<const Complex> values;
  std::size_t count;
};
using ExpansionTargets = std::variant<MatrixTargets, SumsOfStrings>;

// The coefficients of the targets (of the basis's kind) by expand or expand_strings.
void expand(const OperatorList& basis, const ExpansionTargets& targets,
            std::span<Complex> coefficients, const Poll& poll);

// What expanding `count` targets and combining `rows` vectors cost, in entries read and written:
// the binding layer lets other threads run while a call this large runs.
double expand_work(const OperatorList& basis, std::size_t count);
double combine_work(const OperatorList& basis, std::size_t rows);

}  // namespace gorvu
