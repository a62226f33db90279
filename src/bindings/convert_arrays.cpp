/*
 * Moves matrices between NumPy and the program's own storage. On the way in, an array is checked
 * for exact type and dimensions, marked through the caller's WriteableFlags and copied into an
 * owned matrix, with odd strides and foreign byte order resolved during the copy. On the way out,
 * the storage vector moves to the heap under a capsule that becomes the base of the new array, so
 * the memory lives as long as the array needs it. The output functions differ only in how they
 * derive shape and strides before they reach array_over.
 */
#include "bindings/convert_arrays.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "bindings/convert_scalars.hpp"
#include "bindings/errors.hpp"
#include "bindings/numpy_api.hpp"

namespace gorvu::py {

namespace {

constexpr const char* kArrayTypeName = "PyArray";
constexpr std::size_t kMaxReservedBasisItems = 4096;

const char* type_name(int type_number) {
  // Indexed by NumPy's type number, so the order must follow NumPy's own enumeration. Complex
  // types are named after the width of one component: number 15, complex128, reads Complex64.
  // Numbers past the end, such as float16's 23, read Unknown.
  static constexpr const char* kNames[] = {
      "Bool",    "Int8",    "Uint8",     "Int16",     "Uint16",  "Int32",
      "Uint32",  "Int64",   "Uint64",    "Int64",     "Uint64",  "Float32",
      "Float64", "Unknown", "Complex32", "Complex64", "Unknown", "Object"};
  if (type_number < 0 || type_number >= static_cast<int>(std::size(kNames))) return "Unknown";
  return kNames[type_number];
}

[[noreturn]] void raise_shape_mismatch(int dimensions, int type_number) {
  raise(PyExc_TypeError, "Shape Mismatch:\n from=(dim=" + std::to_string(dimensions) + ", dtype=" +
                             type_name(type_number) + "), to=(dim=2, dtype=Complex64)");
}

// Each half is reversed on its own, because a complex value is two doubles with a byte order each;
// reversing all its bytes at once would also exchange the real and imaginary parts.
void swap_bytes(std::span<Complex> values) {
  for (Complex& value : values) {
    double parts[2] = {value.real(), value.imag()};
    for (double& part : parts) {
      unsigned char bytes[sizeof(double)];
      std::memcpy(bytes, &part, sizeof(double));
      std::reverse(std::begin(bytes), std::end(bytes));
      std::memcpy(&part, bytes, sizeof(double));
    }
    value = Complex{parts[0], parts[1]};
  }
}

// A copy in the array's own memory order when it is one contiguous block, row by row otherwise.
ComplexMatrix copy_array(PyArrayObject* array) {
  const std::size_t rows = static_cast<std::size_t>(PyArray_DIM(array, 0));
  const std::size_t cols = static_cast<std::size_t>(PyArray_DIM(array, 1));
  const npy_intp row_stride = PyArray_STRIDE(array, 0);
  const npy_intp col_stride = PyArray_STRIDE(array, 1);
  const npy_intp item = sizeof(Complex);
  const char* data = PyArray_BYTES(array);
  const std::size_t size = ComplexMatrix::checked_size(rows, cols);

  // The stride of an axis of length 0 or 1 is never stepped along, so it is not compared. With
  // 16-byte items, a 2 x 3 array is row-major with strides (48, 16) and column-major with (16,
  // 32); a slice such as every second column matches neither and is gathered element by element.
  const bool row_major = size == 0 || ((rows <= 1 || row_stride == item * npy_intp(cols)) &&
                                       (cols <= 1 || col_stride == item));
  const bool column_major = size == 0 || ((cols <= 1 || col_stride == item * npy_intp(rows)) &&
                                          (rows <= 1 || row_stride == item));
  std::vector<Complex> values(size);
  StorageOrder order = StorageOrder::RowMajor;
  if (row_major || column_major) {
    order = row_major ? StorageOrder::RowMajor : StorageOrder::ColumnMajor;
    if (size != 0) std::memcpy(values.data(), data, size * sizeof(Complex));
  } else {
    std::size_t position = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t c = 0; c < cols; ++c) {
        // Strides are signed, since a reversed view steps backwards from its data pointer, and
        // memcpy allows elements that are not aligned.
        const char* element = data + npy_intp(r) * row_stride + npy_intp(c) * col_stride;
        std::memcpy(&values[position++], element, sizeof(Complex));
      }
    }
  }
  // A byte-swapped array has the same type number as a native one and so passes the earlier type
  // check; the swap is done in the copy, not in the caller's data.
  if (!PyArray_ISNOTSWAPPED(array)) swap_bytes(values);
  return ComplexMatrix(rows, cols, order, std::move(values));
}

// PyCapsule_GetPointer compares this name with the one the capsule was made with, so both uses
// must share it.
constexpr const char* kStorageName = "gorvu.storage";

template <typename Value>
void free_storage(PyObject* capsule) {
  std::unique_ptr<std::vector<Value>> owned(
      static_cast<std::vector<Value>*>(PyCapsule_GetPointer(capsule, kStorageName)));
}

// A new array over `values`, whose base is a capsule that owns the storage and frees it with the
// array. `strides` in bytes.
template <typename Value>
PyRef array_over(std::vector<Value>&& values, int type_number, int dimensions,
                 const npy_intp* shape, const npy_intp* strides, int flags) {
  ensure_numpy();
  // An empty vector may have a null data pointer, which NumPy takes as a request to allocate; no
  // capsule is needed then.
  if (values.empty()) {
    return check(PyArray_New(&PyArray_Type, dimensions, const_cast<npy_intp*>(shape), type_number,
                             const_cast<npy_intp*>(strides), nullptr, 0, flags, nullptr),
                 OnFailure::BuildFailed);
  }
  auto storage = std::make_unique<std::vector<Value>>(std::move(values));
  PyRef capsule = check(PyCapsule_New(storage.get(), kStorageName, free_storage<Value>),
                        OnFailure::BuildFailed);
  // Ownership passes only once the capsule exists: if creating it fails, the unique_ptr still
  // frees the vector, and from here on the capsule's destructor does. Releasing earlier would
  // leak, and keeping both owners would free twice.
  void* data = storage.release()->data();
  PyRef array = check(
      PyArray_New(&PyArray_Type, dimensions, const_cast<npy_intp*>(shape), type_number,
                  const_cast<npy_intp*>(strides), data, 0, flags | NPY_ARRAY_WRITEABLE, nullptr),
      OnFailure::BuildFailed);
  // PyArray_SetBaseObject takes over the capsule reference even when it fails, hence release().
  check(PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array.get()), capsule.release()),
        OnFailure::BuildFailed);
  return array;
}

template <typename Value>
PyRef matrix_to_array(Matrix<Value>&& matrix, int type_number) {
  const npy_intp item = sizeof(Value);
  // Shape and strides are read before the matrix gives up its storage. For a 2 x 3 complex matrix
  // the strides are (48, 16) by rows and (16, 32) by columns.
  const npy_intp shape[2] = {npy_intp(matrix.rows()), npy_intp(matrix.cols())};
  const bool row_major = matrix.is_row_major();
  const npy_intp strides[2] = {row_major ? item * shape[1] : item,
                               row_major ? item : item * shape[0]};
  return array_over(std::move(matrix).release(), type_number, 2, shape, strides,
                    row_major ? 0 : NPY_ARRAY_F_CONTIGUOUS);
}

template <typename Matrices>
PyRef list_of_arrays(Matrices&& matrices) {
  // All conversions finish before the list is made, so the list is never left half filled by a
  // failing one; PyList_SET_ITEM then takes over each reference.
  std::vector<PyRef> arrays;
  arrays.reserve(matrices.size());
  for (auto& matrix : matrices) arrays.push_back(to_array(std::move(matrix)));
  PyRef list = check(PyList_New(static_cast<Py_ssize_t>(arrays.size())), OnFailure::BuildFailed);
  for (std::size_t i = 0; i < arrays.size(); ++i) {
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), arrays[i].release());
  }
  return list;
}

}  // namespace

ComplexMatrix to_complex_matrix(PyObject* object, WriteableFlags& flags) {
  ensure_numpy();
  if (!PyArray_Check(object)) raise_wrong_kind(object, kArrayTypeName);
  auto* array = reinterpret_cast<PyArrayObject*>(object);
  const int type_number = PyArray_DESCR(array)->type_num;
  const int dimensions = PyArray_NDIM(array);
  // No casting is attempted: a two-dimensional float64 array is refused as dtype=Float64. The flag
  // is touched only after both checks have passed.
  if (type_number != NPY_CDOUBLE || dimensions != 2) raise_shape_mismatch(dimensions, type_number);
  flags.clear_for_call(object);
  return copy_array(array);
}

Basis to_basis(PyObject* object, WriteableFlags& flags) {
  if (!PySequence_Check(object)) raise_wrong_kind(object, "Sequence");
  // The reported length is only a hint: a sequence may claim any length through __len__.
  Py_ssize_t hint = PySequence_Size(object);
  // A failing __len__ is not an error here; iteration decides how many items there are.
  if (hint < 0) {
    PyErr_Clear();
    hint = 0;
  }
  Basis basis;
  basis.reserve(std::min<std::size_t>(static_cast<std::size_t>(hint), kMaxReservedBasisItems));
  // Converting an item runs no Python code (a type check and a copy), so no other thread can change
  // a list or its arrays between two items; a sequence of the caller's own iterates as it likes.
  PyRef iterator = check(PyObject_GetIter(object));
  while (PyRef item = PyRef::steal(PyIter_Next(iterator.get()))) {
    basis.push_back(to_complex_matrix(item.get(), flags));
  }
  // PyIter_Next returns null both at the end and on an error, so only the pending exception tells
  // them apart.
  if (PyErr_Occurred()) throw PythonError{};
  return basis;
}

PyRef to_array(ComplexMatrix&& matrix) { return matrix_to_array(std::move(matrix), NPY_CDOUBLE); }

PyRef to_array(RealMatrix&& matrix) { return matrix_to_array(std::move(matrix), NPY_DOUBLE); }

template <typename Value>
PyRef c_ordered_array(std::vector<Value>&& values, std::span<const std::size_t> shape,
                      int type_number) {
  std::array<npy_intp, 3> dims{};
  std::array<npy_intp, 3> strides{};
  if (shape.size() > dims.size()) fail("an array of more than three dimensions");
  // Strides grow from the last axis backwards: int64 values of shape (4, 3) get 8 for the last
  // axis and 24 for the first. The caller has to pass as many values as the shape multiplies out
  // to, because the count is not compared here.
  npy_intp stride = sizeof(Value);
  for (std::size_t axis = shape.size(); axis-- > 0;) {
    dims[axis] = static_cast<npy_intp>(shape[axis]);
    strides[axis] = stride;
    stride *= dims[axis];
  }
  return array_over(std::move(values), type_number, static_cast<int>(shape.size()), dims.data(),
                    strides.data(), 0);
}

PyRef to_array(std::vector<Complex>&& values, std::span<const std::size_t> shape) {
  return c_ordered_array(std::move(values), shape, NPY_CDOUBLE);
}

PyRef to_array(std::vector<std::int64_t>&& values, std::span<const std::size_t> shape) {
  return c_ordered_array(std::move(values), shape, NPY_INT64);
}

PyRef to_column_major_array(std::vector<Complex>&& values, std::size_t rows, std::size_t cols) {
  // The values stay in place; the matrix only records their order, which matrix_to_array turns
  // into column-major strides.
  return to_array(ComplexMatrix(rows, cols, StorageOrder::ColumnMajor, std::move(values)));
}

PyRef to_list(Basis&& matrices) { return list_of_arrays(std::move(matrices)); }
PyRef to_list(std::array<ComplexMatrix, 3>&& matrices) {
  return list_of_arrays(std::move(matrices));
}
PyRef to_list(std::array<RealMatrix, 3>&& matrices) { return list_of_arrays(std::move(matrices)); }

}  // namespace gorvu::py
