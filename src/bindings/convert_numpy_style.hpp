#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "bindings/py_ref.hpp"
#include "core/sparse_basis.hpp"
#include "tensors/tensors.hpp"

// Conversions of the functions that are not in __all__ (the tensors, lie_closure). They follow
// NumPy's conventions: anything that NumPy turns into an array is accepted, and bad input raises
// TypeError or ValueError with a message that names the argument.
namespace gorvu::py {

// How the caller gave a sequence of matrices, so that matrices computed from them come back in that
// form: SciPy sparse when every one of them was, of the first one's kind (sparse matrix or sparse
// array) and format; NumPy arrays otherwise.
struct MatrixForm {
  bool sparse = false;
  bool sparse_array = false;  // scipy.sparse's array classes (csr_array, ...), not its matrices
  std::string format;         // "csr", "coo", ...
};

// A sequence of square matrices of one size: NumPy arrays (or anything NumPy turns into a 2-D
// array of numbers) or SciPy sparse matrices and arrays, read through their COO form. Each is read
// once and only its non-zero entries are kept. `form`, when given, learns how they were given.
SparseBasis to_sparse_basis(PyObject* object, const char* name, MatrixForm* form = nullptr);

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

// An array of shape (n,) or (n, m) of finite numbers, as complex numbers row by row in a private
// copy (a new NumPy array, whose allocator suits large arrays) that no other code can reach.
// `shapes` names the two shapes in the error for any other.
struct Vectors {
  PyRef copy;
  std::span<const Complex> values;
  std::size_t rows;
  std::size_t columns;
  int dimensions;
};
Vectors to_vectors(PyObject* object, const char* name, const char* shapes = "(n,) or (n, m)");

// The matrices to expand: one d x d matrix (a 2-D array of numbers or a SciPy sparse matrix) or m
// of them (a 3-D array, or a sequence of such matrices), in a private copy held matrix by matrix,
// row by row.
struct Targets {
  PyRef copy;
  std::span<const Complex> values;
  std::size_t count;
  std::size_t d;
  bool stacked;  // given as m matrices, not as one
};
Targets to_targets(PyObject* object, const char* name);

// A new uninitialised complex128 array of the given shape (at most three axes), and its values for
// a routine to fill.
struct NewArray {
  PyRef array;
  std::span<Complex> values;
};
NewArray new_complex_array(std::span<const std::size_t> shape);

// A non-negative integer.
std::size_t to_count(PyObject* object, const char* name);

// Fails unless every index of the tensor is below n.
void require_indices_below(const TensorArrays& tensor, std::size_t n, const char* what);

// (indices, values) as a tuple of new arrays.
PyRef to_tensor_arrays(CoefficientTensor&& tensor);

}  // namespace gorvu::py
