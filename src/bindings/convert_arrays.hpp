#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "bindings/py_ref.hpp"
#include "bindings/writeable_flags.hpp"
#include "core/matrix.hpp"

namespace gorvu::py {

// A two-dimensional complex128 NumPy array, copied at once into an owned matrix (so that no pointer
// into the caller's array outlives Python code run by later conversions).
ComplexMatrix to_complex_matrix(PyObject* object, WriteableFlags& flags);

// Any sequence whose items are such arrays.
Basis to_basis(PyObject* object, WriteableFlags& flags);

// The result array takes over the matrix's storage: nothing is copied.
PyRef to_array(ComplexMatrix&& matrix);
PyRef to_array(RealMatrix&& matrix);

// A new C-ordered array of the given shape (at most three axes) that takes over `values`.
PyRef to_array(std::vector<Complex>&& values, std::span<const std::size_t> shape);
PyRef to_array(std::vector<std::int64_t>&& values, std::span<const std::size_t> shape);

// A new rows x cols array over `values` held column by column.
PyRef to_column_major_array(std::vector<Complex>&& values, std::size_t rows, std::size_t cols);

// A new list of arrays, in order.
PyRef to_list(Basis&& matrices);
PyRef to_list(std::array<ComplexMatrix, 3>&& matrices);
PyRef to_list(std::array<RealMatrix, 3>&& matrices);

}  // namespace gorvu::py
