#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bindings/convert_numpy_style.hpp"
#include "bindings/py_ref.hpp"
#include "core/matrix.hpp"
#include "core/sparse_basis.hpp"

// Matrices computed from the caller's matrices, returned in the form the caller gave them.
namespace gorvu::py {

// Matrix k as a new d x d complex128 array, or as a SciPy sparse matrix of `form`.
PyRef to_matrix(const SparseBasis& matrices, std::size_t k, const MatrixForm& form);

// Every matrix, in order, as a new list.
PyRef to_matrix_list(const SparseBasis& matrices, const MatrixForm& form);

// An n x n CSR matrix (or, with `sparse_array`, CSR array) of scipy.sparse from its compressed
// rows; SciPy narrows the indices to 32 bits itself where they fit.
PyRef csr_object(PyObject* sparse_module, bool sparse_array, std::vector<Complex>&& data,
                 std::vector<std::int64_t>&& indices, std::vector<std::int64_t>&& indptr,
                 std::size_t n);

}  // namespace gorvu::py
