#include "bindings/convert_numpy_style.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "bindings/convert_arrays.hpp"
#include "bindings/errors.hpp"
#include "bindings/numpy_api.hpp"
#include "core/failure.hpp"
#include "core/memory.hpp"

namespace gorvu::py {

namespace {

std::string type_name_of(PyObject* object) { return Py_TYPE(object)->tp_name; }

std::string shape_of(PyArrayObject* array) {
  std::string text = "(";
  for (int axis = 0; axis < PyArray_NDIM(array); ++axis) {
    if (axis > 0) text += ", ";
    text += std::to_string(PyArray_DIM(array, axis));
  }
  if (PyArray_NDIM(array) == 1) text += ",";
  return text + ")";
}

PyArrayObject* array_of(const PyRef& ref) { return reinterpret_cast<PyArrayObject*>(ref.get()); }

// An array of `type_number` that NumPy makes of the object, aligned, native and C-ordered: a view
// when the object already is one, unless `copy` asks for an array of the call's own.
enum class Copy { IfNeeded, Always };
PyRef numpy_array(PyObject* object, int type_number, Copy copy = Copy::IfNeeded) {
  ensure_numpy();
  const int own = copy == Copy::Always ? NPY_ARRAY_ENSURECOPY : 0;
  return check(
      PyArray_FROMANY(object, type_number, 0, 0,
                      NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED | NPY_ARRAY_NOTSWAPPED | own));
}

std::string item_name(const char* name, std::size_t position) {
  return std::string(name) + "[" + std::to_string(position) + "]";
}

[[noreturn]] void raise_non_finite(const std::string& what) {
  raise(PyExc_ValueError, what + " holds a non-finite value (NaN or infinity)");
}

// Collects the basis matrix by matrix, checking that they are square and of one size.
class BasisReader {
 public:
  explicit BasisReader(const char* name) : name_(name), builder_(0) {}

  void read(PyObject* item) {
    const bool sparse = !PyArray_Check(item) && PyObject_HasAttrString(item, "tocoo");
    if (sparse) {
      read_sparse(item);
    } else {
      read_dense(item);
    }
    builder_.finish_matrix();
    ++count_;
  }

  SparseBasis take() {
    if (count_ == 0) raise(PyExc_ValueError, std::string(name_) + " is empty");
    return std::move(builder_).build();
  }

 private:
  void require_shape(std::size_t rows, std::size_t cols, const std::string& shape) {
    if (count_ == 0) {
      if (rows != cols) {
        raise(PyExc_ValueError,
              "basis matrices must be square; " + item_name(name_, 0) + " has shape " + shape);
      }
      // products are formed in d x d working arrays
      require_memory({rows, rows}, 2 * sizeof(Complex));
      builder_ = SparseBasisBuilder(rows);
      d_ = rows;
    } else if (rows != d_ || cols != d_) {
      raise(PyExc_ValueError, item_name(name_, count_) + " has shape " + shape + "; expected (" +
                                  std::to_string(d_) + ", " + std::to_string(d_) + ") like " +
                                  item_name(name_, 0));
    }
  }

  void read_dense(PyObject* item) {
    ensure_numpy();
    const std::string what = item_name(name_, count_);
    PyRef any = PyRef::steal(PyArray_FROMANY(item, NPY_NOTYPE, 0, 0, 0));
    if (!any || !(PyArray_ISNUMBER(array_of(any)) || PyArray_ISBOOL(array_of(any)))) {
      PyErr_Clear();
      raise(PyExc_TypeError, what +
                                 " must be a 2-D array of numbers or a SciPy sparse matrix, not '" +
                                 type_name_of(item) + "'");
    }
    if (PyArray_NDIM(array_of(any)) != 2) {
      raise(PyExc_ValueError, what + " has shape " + shape_of(array_of(any)) +
                                  "; basis matrices must be two-dimensional");
    }
    require_shape(static_cast<std::size_t>(PyArray_DIM(array_of(any), 0)),
                  static_cast<std::size_t>(PyArray_DIM(array_of(any), 1)), shape_of(array_of(any)));
    PyRef array = check(
        PyArray_FROMANY(any.get(), NPY_CDOUBLE, 2, 2, NPY_ARRAY_ALIGNED | NPY_ARRAY_NOTSWAPPED));
    // the entries are read from `array` itself, whose shape nothing can change while they are
    if (PyArray_DIM(array_of(array), 0) != npy_intp(d_) ||
        PyArray_DIM(array_of(array), 1) != npy_intp(d_)) {
      raise(PyExc_ValueError, what + " changed its shape while it was read");
    }
    const char* data = PyArray_BYTES(array_of(array));
    const npy_intp row_stride = PyArray_STRIDE(array_of(array), 0);
    const npy_intp col_stride = PyArray_STRIDE(array_of(array), 1);
    for (std::size_t r = 0; r < d_; ++r) {
      for (std::size_t c = 0; c < d_; ++c) {
        const Complex value = *reinterpret_cast<const Complex*>(data + npy_intp(r) * row_stride +
                                                                npy_intp(c) * col_stride);
        if (!is_finite(value)) raise_non_finite(what);
        if (value != Complex{0.0, 0.0}) builder_.add(r, c, value);
      }
    }
  }

  void read_sparse(PyObject* item) {
    const std::string what = item_name(name_, count_);
    PyRef shape = check(PyObject_GetAttrString(item, "shape"));
    if (!PyTuple_Check(shape.get()) || PyTuple_GET_SIZE(shape.get()) != 2) {
      raise(PyExc_ValueError, what + " must be a two-dimensional sparse matrix");
    }
    const auto axis = [&](Py_ssize_t a) {
      const Py_ssize_t length = PyLong_AsSsize_t(PyTuple_GET_ITEM(shape.get(), a));
      if (length < 0 && PyErr_Occurred()) throw PythonError{};
      return static_cast<std::size_t>(length);
    };
    const std::size_t rows = axis(0);
    const std::size_t cols = axis(1);
    require_shape(rows, cols, shape_text(rows, cols));
    PyRef coo = check(PyObject_CallMethod(item, "tocoo", nullptr));
    PyRef row = numpy_array(check(PyObject_GetAttrString(coo.get(), "row")).get(), NPY_INT64);
    PyRef col = numpy_array(check(PyObject_GetAttrString(coo.get(), "col")).get(), NPY_INT64);
    PyRef data = numpy_array(check(PyObject_GetAttrString(coo.get(), "data")).get(), NPY_CDOUBLE);
    const npy_intp count = PyArray_SIZE(array_of(data));
    if (PyArray_SIZE(array_of(row)) != count || PyArray_SIZE(array_of(col)) != count) {
      raise(PyExc_ValueError, what + " has a COO form whose row, col and data differ in length");
    }
    const auto* r = static_cast<const std::int64_t*>(PyArray_DATA(array_of(row)));
    const auto* c = static_cast<const std::int64_t*>(PyArray_DATA(array_of(col)));
    const auto* v = static_cast<const Complex*>(PyArray_DATA(array_of(data)));
    for (npy_intp e = 0; e < count; ++e) {
      if (r[e] < 0 || c[e] < 0 || std::size_t(r[e]) >= rows || std::size_t(c[e]) >= cols) {
        raise(PyExc_ValueError, what + " has an entry outside its shape");
      }
      if (!is_finite(v[e])) raise_non_finite(what);
      builder_.add(static_cast<std::size_t>(r[e]), static_cast<std::size_t>(c[e]), v[e]);
    }
  }

  const char* name_;
  SparseBasisBuilder builder_;
  std::size_t d_ = 0;
  std::size_t count_ = 0;
};

}  // namespace

SparseBasis to_sparse_basis(PyObject* object, const char* name) {
  if (PyUnicode_Check(object) || PyBytes_Check(object) || PyDict_Check(object) ||
      !PySequence_Check(object)) {
    raise(PyExc_TypeError, std::string(name) +
                               " must be a sequence of square matrices (NumPy arrays or SciPy "
                               "sparse matrices), not '" +
                               type_name_of(object) + "'");
  }
  ensure_numpy();  // before the first PyArray_Check
  BasisReader reader(name);
  // Reading an item may run Python code (a sparse matrix's tocoo, an object's __array__), and so
  // other threads: a list is read from a snapshot of its items, which they cannot change.
  PyRef items = PyList_CheckExact(object)
                    ? check(PyList_GetSlice(object, 0, PY_SSIZE_T_MAX), OnFailure::BuildFailed)
                    : PyRef::borrow(object);
  PyRef iterator = check(PyObject_GetIter(items.get()));
  while (PyRef item = PyRef::steal(PyIter_Next(iterator.get()))) reader.read(item.get());
  if (PyErr_Occurred()) throw PythonError{};
  return reader.take();
}

TensorArrays to_tensor(PyObject* object, const char* name) {
  if (!(PyTuple_Check(object) || PyList_Check(object)) || PySequence_Size(object) != 2) {
    raise(PyExc_TypeError, std::string(name) +
                               " must be a pair (indices, values) as structure_tensor returns, "
                               "not '" +
                               type_name_of(object) + "'");
  }
  PyRef first = check(PySequence_GetItem(object, 0));
  PyRef second = check(PySequence_GetItem(object, 1));
  PyRef as_given = numpy_array(first.get(), NPY_NOTYPE);
  if (!PyArray_ISINTEGER(array_of(as_given)) && PyArray_SIZE(array_of(as_given)) != 0) {
    raise(PyExc_TypeError, std::string(name) + " indices must be integers, not " +
                               PyArray_DESCR(array_of(as_given))->typeobj->tp_name);
  }
  PyRef indices = numpy_array(as_given.get(), NPY_INT64, Copy::Always);
  PyRef values = numpy_array(second.get(), NPY_CDOUBLE, Copy::Always);
  PyArrayObject* index_array = array_of(indices);
  const bool empty = PyArray_SIZE(index_array) == 0 && PyArray_NDIM(index_array) == 1;
  if (!empty && (PyArray_NDIM(index_array) != 2 || PyArray_DIM(index_array, 1) != 3)) {
    raise(PyExc_ValueError,
          std::string(name) + " indices must have shape (nnz, 3), got " + shape_of(index_array));
  }
  const npy_intp count = empty ? 0 : PyArray_DIM(index_array, 0);
  if (PyArray_NDIM(array_of(values)) != 1 || PyArray_DIM(array_of(values), 0) != count) {
    raise(PyExc_ValueError, std::string(name) + " values must have shape (" +
                                std::to_string(count) + ",), got " + shape_of(array_of(values)));
  }
  const auto* index_data = static_cast<const std::int64_t*>(PyArray_DATA(index_array));
  const auto* value_data = static_cast<const Complex*>(PyArray_DATA(array_of(values)));
  TensorView view{std::span(index_data, static_cast<std::size_t>(3 * count)),
                  std::span(value_data, static_cast<std::size_t>(count))};
  std::size_t index_bound = 0;
  for (std::int64_t index : view.indices) {
    if (index < 0) raise(PyExc_ValueError, std::string(name) + " has a negative index");
    index_bound = std::max(index_bound, static_cast<std::size_t>(index) + 1);
  }
  for (const Complex& value : view.values) {
    if (!is_finite(value)) raise_non_finite(name);
  }
  return {std::move(indices), std::move(values), view, index_bound};
}

Vectors to_vectors(PyObject* object, const char* name) {
  PyRef array = numpy_array(object, NPY_CDOUBLE);
  PyArrayObject* view = array_of(array);
  const int dimensions = PyArray_NDIM(view);
  if (dimensions != 1 && dimensions != 2) {
    raise(PyExc_ValueError,
          std::string(name) + " must have shape (n,) or (n, m), got " + shape_of(view));
  }
  const auto* data = static_cast<const Complex*>(PyArray_DATA(view));
  Vectors vectors{std::vector<Complex>(data, data + PyArray_SIZE(view)),
                  static_cast<std::size_t>(PyArray_DIM(view, 0)),
                  dimensions == 2 ? static_cast<std::size_t>(PyArray_DIM(view, 1)) : 1, dimensions};
  for (const Complex& value : vectors.values) {
    if (!is_finite(value)) raise_non_finite(name);
  }
  return vectors;
}

std::size_t to_count(PyObject* object, const char* name) {
  PyRef index = check(PyNumber_Index(object));
  const Py_ssize_t value = PyLong_AsSsize_t(index.get());
  if (value == -1 && PyErr_Occurred()) throw PythonError{};
  if (value < 0) raise(PyExc_ValueError, std::string(name) + " must not be negative");
  return static_cast<std::size_t>(value);
}

void require_indices_below(const TensorArrays& tensor, std::size_t n, const char* what) {
  if (tensor.index_bound > n) {
    raise(PyExc_ValueError, "tensor index " + std::to_string(tensor.index_bound - 1) +
                                " is out of range for " + what + " of length " + std::to_string(n));
  }
}

PyRef to_tensor_arrays(CoefficientTensor&& tensor) {
  const std::array<std::size_t, 2> index_shape{tensor.values.size(), 3};
  const std::array<std::size_t, 1> value_shape{tensor.values.size()};
  PyRef indices = to_array(std::move(tensor.indices), index_shape);
  PyRef values = to_array(std::move(tensor.values), value_shape);
  PyRef pair = check(PyTuple_New(2), OnFailure::BuildFailed);
  PyTuple_SET_ITEM(pair.get(), 0, indices.release());
  PyTuple_SET_ITEM(pair.get(), 1, values.release());
  return pair;
}

}  // namespace gorvu::py
