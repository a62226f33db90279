#pragma once

#include <cstddef>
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

}  // namespace gorvu::py
