#pragma once

#include <cstddef>
#include <vector>

#include "bindings/py_ref.hpp"
#include "core/sparse_basis.hpp"
#include "tensors/tensors.hpp"

// Conversions of the functions that are not in __all__ (the tensors, lie_closure). They follow
// NumPy's conventions: anything that NumPy turns into an array is accepted, and bad input raises
// TypeError or ValueError with a message that names the argument.
namespace gorvu::py {

// A sequence of square matrices of one size: NumPy arrays (or anything NumPy turns into a 2-D
// array of numbers) or SciPy sparse matrices and arrays, read through their COO form. Each is read
// once and only its non-zero entries are kept.
SparseBasis to_sparse_basis(PyObject* object, const char* name);

// A pair (indices, values): an (nnz, 3) array of non-negative integers and nnz finite numbers.
// Both are copied into arrays of this call's own, and the copies are checked: the routine reads
// them without the interpreter lock, while another thread may write into the caller's arrays.
struct TensorArrays {
  PyRef indices;
  PyRef values;
  TensorView view;
  std::size_t index_bound;  // one more than the largest index; 0 for no entries
};
TensorArrays to_tensor(PyObject* object, const char* name);

// An array of shape (n,) or (n, m) of finite numbers, as complex numbers row by row.
struct Vectors {
  std::vector<Complex> values;
  std::size_t rows;
  std::size_t columns;
  int dimensions;
};
Vectors to_vectors(PyObject* object, const char* name);

// A non-negative integer.
std::size_t to_count(PyObject* object, const char* name);

// Fails unless every index of the tensor is below n.
void require_indices_below(const TensorArrays& tensor, std::size_t n, const char* what);

// (indices, values) as a tuple of new arrays.
PyRef to_tensor_arrays(CoefficientTensor&& tensor);

}  // namespace gorvu::py
