#pragma once

// tensors: the complete coefficient tensors as arrays, of bases of matrices or of sums of strings,
// and the algebra on them (contract, adjoint, Killing form). Uses core, strings (values),
// expansion and the d-coefficient rule of tables. Every routine polls.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/complex.hpp"
#include "core/poll.hpp"
#include "core/sparse_basis.hpp"
#include "operators/operator_list.hpp"
#include "strings/string_form.hpp"
#include "strings/string_set.hpp"

namespace gorvu {

// A sparse three-index tensor: entry e is (indices[3e], indices[3e + 1], indices[3e + 2]) ->
// values[e]. The tensors built here list their entries in lexicographic order of the indices.
struct CoefficientTensor {
  std::vector<std::int64_t> indices;
  std::vector<Complex> values;
};

// A tensor given by the caller, as the binding layer's own copy of its arrays.
struct TensorView {
  std::span<const std::int64_t> indices;
  std::span<const Complex> values;
  std::size_t size() const { return values.size(); }
};

// Every coefficient that is not negligible of the least-squares expansion of [B_i, B_j], i != j,
// in the basis: (i, j, k) -> x_k. The first k of each (i, j) is get_structure_constants' entry.
CoefficientTensor structure_tensor(const SparseBasis& basis, const Poll& poll);

// The entries of get_d_coefficients: (i, j, k) -> half the coefficient of B_k in {B_i, B_j}, less
// I/d when i == j.
CoefficientTensor d_tensor(const SparseBasis& basis, const Poll& poll);

// The same tensors of a basis of sums, as for the same basis as matrices: the least squares runs
// over the distinct strings of the basis (its rows), through the engine's sparse projection or,
// when that cannot take the basis, one dense system.
CoefficientTensor structure_tensor(const StringSums& basis, const StringForm& form,
                                   const Poll& poll);
CoefficientTensor d_tensor(const StringSums& basis, const StringForm& form, const Poll& poll);

// Either, for a basis of either kind.
CoefficientTensor structure_tensor(const OperatorList& basis, const Poll& poll);
CoefficientTensor d_tensor(const OperatorList& basis, const Poll& poll);

// c_k = sum over entries (i, j, k) of t * a_i * b_j, for `columns` pairs of vectors at once: a, b
// and the result hold n rows of `columns` values, row-major. Every index must be below n.
std::vector<Complex> contract(const TensorView& tensor, std::span<const Complex> a,
                              std::span<const Complex> b, std::size_t n, std::size_t columns,
                              const Poll& poll);

// The n x n matrix M of x -> contract(tensor, a, x), M[k][j] = sum over i of a_i t_ijk, held column
// by column: the entries of a tensor in lexicographic order then write it in order.
std::vector<Complex> adjoint(const TensorView& tensor, std::span<const Complex> a,
                             const Poll& poll);

// The n x n matrix K (row-major) with K[a][b] = sum over (c, d) of t_acd t_bdc. Indices of n or
// more take no part.
std::vector<Complex> killing_form(const TensorView& tensor, std::size_t n, const Poll& poll);

// What contract (of `columns` pairs of vectors) and adjoint and killing_form (an n x n result)
// cost, in entries and values touched.
inline double contract_work(const TensorView& tensor, std::size_t columns) {
  return static_cast<double>(tensor.size()) * static_cast<double>(columns);
}
inline double adjoint_work(const TensorView& tensor, std::size_t n) {
  return static_cast<double>(tensor.size()) + static_cast<double>(n) * static_cast<double>(n);
}

}  // namespace gorvu
