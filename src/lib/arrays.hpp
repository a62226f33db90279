#pragma once

#include <array>
#include <vector>

#include "common/matrix.hpp"
#include "lib/py_ref.hpp"

namespace gorvu::py {

// Input arrays are read-only for the duration of a call: their writeable flag is cleared when they
// are converted and set again when the call ends, on every path.
class WriteableFlags {
 public:
  WriteableFlags() = default;
  WriteableFlags(const WriteableFlags&) = delete;
  WriteableFlags& operator=(const WriteableFlags&) = delete;
  ~WriteableFlags();

  void clear_for_call(PyObject* array);

 private:
  std::vector<PyRef> cleared_;
};

// A two-dimensional complex128 NumPy array, copied at once into an owned matrix (so that no pointer
// into the caller's array outlives Python code run by later conversions).
ComplexMatrix to_complex_matrix(PyObject* object, WriteableFlags& flags);

// Any sequence whose items are such arrays.
Basis to_basis(PyObject* object, WriteableFlags& flags);

// The result array takes over the matrix's storage: nothing is copied.
PyRef from_matrix(ComplexMatrix&& matrix);
PyRef from_matrix(RealMatrix&& matrix);

template <typename Matrices>
PyRef from_matrix_list(Matrices&& matrices);

}  // namespace gorvu::py
