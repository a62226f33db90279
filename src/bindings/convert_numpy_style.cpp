/*
 * Reads NumPy-style input (bases, tensors, vectors and target matrices), accepting whatever NumPy
 * or SciPy can turn into numbers and reporting problems with the argument's name. Objects are
 * first looked at in their own type, so that text or fractional indices are refused before a cast
 * could hide them, and only then converted to complex128 or int64. Bases pass through BasisReader,
 * which feeds non-zero entries to a builder and remembers the SciPy form for the results. Tensors,
 * vectors and targets are returned as private arrays together with spans into them, so the array
 * reference must live as long as its span.
 */
#include "bindings/convert_numpy_style.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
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
  // Follows Python's spelling of tuples: one axis of length 3 gives (3,), no axes give ().
  if (PyArray_NDIM(array) == 1) text += ",";
  return text + ")";
}

PyArrayObject* array_of(const PyRef& ref) { return reinterpret_cast<PyArrayObject*>(ref.get()); }

// An array of `type_number` that NumPy makes of the object, aligned, native and C-ordered: a view
// when the object already is one, unless `copy` asks for an array of the call's own.
enum class Copy { IfNeeded, Always };
PyRef numpy_array(PyObject* object, int type_number, Copy copy = Copy::IfNeeded) {
  ensure_numpy();
  // Callers ask for a copy when the data must not change between being checked and being used. The
  // depth limits of 0 below leave the number of axes open, so callers check it themselves.
  const int own = copy == Copy::Always ? NPY_ARRAY_ENSURECOPY : 0;
  return check(
      PyArray_FROMANY(object, type_number, 0, 0,
                      NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED | NPY_ARRAY_NOTSWAPPED | own));
}

std::string item_name(const char* name, std::size_t position) {
  return std::string(name) + "[" + std::to_string(position) + "]";
}

// Entries of a dense row tested together for being zero.
constexpr std::size_t kZeroRun = 8;

// Whether the doubles are all +0 or -0: one test of their bits, without the sign, which
// vectorises.
bool all_zero(const double* values, std::size_t count) {
  std::uint64_t bits = 0;
  // The shift drops the sign bit, so -0 also becomes 0, while NaN, infinities and the smallest
  // subnormals keep at least one bit.
  for (std::size_t i = 0; i < count; ++i) bits |= std::bit_cast<std::uint64_t>(values[i]) << 1;
  return bits == 0;
}

// to[i] = from[i]; false when any of them is NaN or infinite. An exponent of all ones is the one
// that carries into the sign bit when one unit is added to it: plain integer operations, which
// vectorise on any x86-64.
bool copy_finite(const double* from, double* to, std::size_t count) {
  constexpr std::uint64_t kExponent = 0x7ff0000000000000;
  constexpr std::uint64_t kExponentUnit = 0x0010000000000000;
  std::uint64_t carries = 0;
  for (std::size_t i = 0; i < count; ++i) {
    to[i] = from[i];
    // For 1.0 the masked exponent 0x3ff0... becomes 0x4000... and bit 63 stays clear; the largest
    // finite exponent, 0x7fe0..., reaches 0x7ff0...; infinity and NaN go from 0x7ff0... to
    // 0x8000.... Or-ing the sums keeps any such carry until the single test at the end.
    carries |= (std::bit_cast<std::uint64_t>(from[i]) & kExponent) + kExponentUnit;
  }
  return (carries >> 63) == 0;
}

[[noreturn]] void raise_non_finite(const std::string& what) {
  raise(PyExc_ValueError, what + " holds a non-finite value (NaN or infinity)");
}

// A private C-ordered copy of a C-ordered complex128 array (a new NumPy array, whose allocator
// suits large arrays), checked finite on the way.
struct FiniteCopy {
  // Keeps alive the memory that values points into; moving the reference does not move the array's
  // data.
  PyRef copy;
  std::span<const Complex> values;
};
FiniteCopy finite_copy(PyArrayObject* array, const std::string& what) {
  PyRef copy = check(PyArray_NewLikeArray(array, NPY_CORDER, nullptr, 0));
  const auto count = static_cast<std::size_t>(PyArray_SIZE(array));
  // Each complex value is copied as two doubles, hence 2 * count. The flat copy is right only
  // because the source is C-ordered without gaps, so callers convert with numpy_array first.
  if (!copy_finite(static_cast<const double*>(PyArray_DATA(array)),
                   static_cast<double*>(PyArray_DATA(array_of(copy))), 2 * count)) {
    raise_non_finite(what);
  }
  const std::span values(static_cast<const Complex*>(PyArray_DATA(array_of(copy))), count);
  return {std::move(copy), values};
}

// Uses PyArray_Check, so the NumPy API has to be loaded before this is called.
bool is_sparse_matrix(PyObject* object) {
  return !PyArray_Check(object) && has_attribute(object, "tocoo");
}

// Whether `item` is a SciPy sparse matrix or array, and of which kind and format. Only SciPy's
// own classes count: other objects with a COO form are read, but results are not built like them.
void learn_sparse_form(PyObject* item, MatrixForm& form) {
  PyRef module = PyRef::steal(PyImport_ImportModule("scipy.sparse"));
  // Without SciPy the item cannot be one of its matrices, so an ImportError leaves the form as it
  // was, not sparse; other import failures are passed on.
  if (!module) {
    if (!PyErr_ExceptionMatches(PyExc_ImportError)) throw PythonError{};
    PyErr_Clear();
    return;
  }
  PyRef is_sparse = check(PyObject_CallMethod(module.get(), "issparse", "O", item));
  const int truth = PyObject_IsTrue(is_sparse.get());
  if (truth < 0) throw PythonError{};
  if (truth == 0) return;
  PyRef matrix_class = check(PyObject_GetAttrString(module.get(), "spmatrix"));
  const int is_matrix = PyObject_IsInstance(item, matrix_class.get());
  if (is_matrix < 0) throw PythonError{};
  PyRef format = check(PyObject_GetAttrString(item, "format"));
  form.sparse = true;
  // issparse accepts both families, but only the matrix classes derive from spmatrix; what is left
  // is a sparse array.
  form.sparse_array = is_matrix == 0;
  form.format = PyUnicode_Check(format.get()) ? utf8_of_str(format.get()) : "csr";
}

// Collects the basis matrix by matrix, checking that they are square and of one size.
class BasisReader {
 public:
  // The builder for dimension 0 only holds the place until the first matrix sets the size.
  explicit BasisReader(const char* name) : name_(name), builder_(0) {}

  void read(PyObject* item) {
    const bool sparse = is_sparse_matrix(item);
    if (sparse) {
      read_sparse(item);
    } else {
      read_dense(item);
    }
    // Until the increment at the end, count_ is the position of the matrix being read: error
    // messages name it by that number, and note_form uses it to recognise the first one.
    builder_.finish_matrix();
    note_form(item, sparse);
    ++count_;
  }

  SparseBasis take(MatrixForm* form) {
    if (count_ == 0) raise(PyExc_ValueError, std::string(name_) + " is empty");
    // One matrix that is not SciPy's makes the results take the default form. If all are SciPy's,
    // the first decides: a CSR matrix followed by a CSC one gives CSR results.
    if (form != nullptr) *form = all_scipy_sparse_ ? first_form_ : MatrixForm{};
    return std::move(builder_).build();
  }

 private:
  // Has to run before any entry of a matrix is added, since the first call replaces the builder.
  // Later matrices are compared with the size that the first one set.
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
    // Asking for no particular type shows what the item holds by itself; a direct cast to complex
    // could parse strings as numbers.
    PyRef any = PyRef::steal(PyArray_FROMANY(item, NPY_NOTYPE, 0, 0, 0));
    // Booleans are tested separately because NumPy does not count them as numbers. A failed
    // conversion leaves null and a pending error, which is cleared in favour of one that names the
    // item.
    if (!any || !(PyArray_ISNUMBER(array_of(any)) || PyArray_ISBOOL(array_of(any)))) {
      PyErr_Clear();
      raise(PyExc_TypeError, item_name(name_, count_) +
                                 " must be a 2-D array of numbers or a SciPy sparse matrix, not '" +
                                 type_name_of(item) + "'");
    }
    if (PyArray_NDIM(array_of(any)) != 2) {
      raise(PyExc_ValueError, item_name(name_, count_) + " has shape " + shape_of(array_of(any)) +
                                  "; basis matrices must be two-dimensional");
    }
    require_shape(static_cast<std::size_t>(PyArray_DIM(array_of(any), 0)),
                  static_cast<std::size_t>(PyArray_DIM(array_of(any), 1)), shape_of(array_of(any)));
    // Contiguity is not requested, so an aligned native complex128 array is read in place through
    // its strides, whether it is C-ordered, Fortran-ordered or a slice.
    PyRef array = check(
        PyArray_FROMANY(any.get(), NPY_CDOUBLE, 2, 2, NPY_ARRAY_ALIGNED | NPY_ARRAY_NOTSWAPPED));
    // the entries are read from `array` itself, whose shape nothing can change while they are
    if (PyArray_DIM(array_of(array), 0) != npy_intp(d_) ||
        PyArray_DIM(array_of(array), 1) != npy_intp(d_)) {
      raise(PyExc_ValueError, item_name(name_, count_) + " changed its shape while it was read");
    }
    const char* data = PyArray_BYTES(array_of(array));
    const npy_intp row_stride = PyArray_STRIDE(array_of(array), 0);
    const npy_intp col_stride = PyArray_STRIDE(array_of(array), 1);
    for (std::size_t r = 0; r < d_; ++r) {
      const char* row = data + npy_intp(r) * row_stride;
      std::size_t c = 0;
      // The run test reads neighbouring doubles, so it needs a row whose entries are adjacent in
      // memory; otherwise c stays 0 and the whole row goes through take.
      if (col_stride == npy_intp(sizeof(Complex))) {
        // runs of zeros, the bulk of a sparse matrix, in one test per run
        const auto* values = reinterpret_cast<const double*>(row);
        // With d_ = 20 this tests columns 0 to 7 and 8 to 15 and stops at 16; the call after it
        // handles 16 to 19. The factor 2 counts the real and imaginary doubles.
        for (; c + kZeroRun <= d_; c += kZeroRun) {
          if (!all_zero(values + 2 * c, 2 * kZeroRun)) take(r, c, c + kZeroRun, row, col_stride);
        }
      }
      take(r, c, d_, row, col_stride);
    }
  }

  // Entries [first, last) of row r: the ones that are not zero, once checked to be finite.
  void take(std::size_t r, std::size_t first, std::size_t last, const char* row,
            npy_intp col_stride) {
    for (std::size_t c = first; c < last; ++c) {
      const Complex value = *reinterpret_cast<const Complex*>(row + npy_intp(c) * col_stride);
      // zeros are finite; NaN compares unequal to zero and is caught here
      if (value != Complex{0.0, 0.0}) {
        // Checked before the entry is added, so the builder receives only finite values.
        if (!is_finite(value)) raise_non_finite(item_name(name_, count_));
        builder_.add(r, c, value);
      }
    }
  }

  void read_sparse(PyObject* item) {
    const std::string what = item_name(name_, count_);
    PyRef shape = check(PyObject_GetAttrString(item, "shape"));
    if (!PyTuple_Check(shape.get()) || PyTuple_GET_SIZE(shape.get()) != 2) {
      raise(PyExc_ValueError, what + " must be a two-dimensional sparse matrix");
    }
    // Reads one axis length from the shape tuple. PyLong_AsSsize_t signals failure through a
    // negative result with an exception pending, so both are tested.
    const auto axis = [&](Py_ssize_t a) {
      const Py_ssize_t length = PyLong_AsSsize_t(PyTuple_GET_ITEM(shape.get(), a));
      if (length < 0 && PyErr_Occurred()) throw PythonError{};
      return static_cast<std::size_t>(length);
    };
    const std::size_t rows = axis(0);
    const std::size_t cols = axis(1);
    require_shape(rows, cols, shape_text(rows, cols));
    // The compressed formats are handled from their own arrays; everything else has to offer a COO
    // form through tocoo.
    if (read_compressed(item, rows, cols, what)) return;
    PyRef coo = check(PyObject_CallMethod(item, "tocoo", nullptr));
    PyRef row = numpy_array(check(PyObject_GetAttrString(coo.get(), "row")).get(), NPY_INT64);
    PyRef col = numpy_array(check(PyObject_GetAttrString(coo.get(), "col")).get(), NPY_INT64);
    PyRef data = numpy_array(check(PyObject_GetAttrString(coo.get(), "data")).get(), NPY_CDOUBLE);
    const npy_intp count = PyArray_SIZE(array_of(data));
    // The loop below uses one index for all three arrays, so a shorter one would be read past its
    // end.
    if (PyArray_SIZE(array_of(row)) != count || PyArray_SIZE(array_of(col)) != count) {
      raise(PyExc_ValueError, what + " has a COO form whose row, col and data differ in length");
    }
    const auto* r = static_cast<const std::int64_t*>(PyArray_DATA(array_of(row)));
    const auto* c = static_cast<const std::int64_t*>(PyArray_DATA(array_of(col)));
    const auto* v = static_cast<const Complex*>(PyArray_DATA(array_of(data)));
    for (npy_intp e = 0; e < count; ++e) {
      // The sign is tested before the cast, which would turn a negative index into a huge unsigned
      // one. Entries that repeat a position are passed on one by one and not combined here.
      if (r[e] < 0 || c[e] < 0 || std::size_t(r[e]) >= rows || std::size_t(c[e]) >= cols) {
        raise(PyExc_ValueError, what + " has an entry outside its shape");
      }
      if (!is_finite(v[e])) raise_non_finite(what);
      builder_.add(static_cast<std::size_t>(r[e]), static_cast<std::size_t>(c[e]), v[e]);
    }
  }

  // CSR, CSC and BSR matrices are read from copies of their own arrays, checked before any use:
  // SciPy's conversions trust indptr and indices, and a corrupt one crashes them. False when
  // `item` is of another format.
  bool read_compressed(PyObject* item, std::size_t rows, std::size_t cols,
                       const std::string& what) {
    PyRef format_object = PyRef::steal(PyObject_GetAttrString(item, "format"));
    if (!format_object) {
      // An object without a format attribute is simply not compressed and falls back to its COO
      // form; any other exception raised by the lookup is passed on.
      if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PythonError{};
      PyErr_Clear();
      return false;
    }
    const std::string format =
        PyUnicode_Check(format_object.get()) ? utf8_of_str(format_object.get()) : "";
    if (format != "csr" && format != "csc" && format != "bsr") return false;
    const auto corrupt = [&](const std::string& reason) {
      std::string name = format;
      // Plain arithmetic is enough for upper case, because format is one of three lower-case names
      // by now: csr becomes CSR.
      for (char& c : name) c = static_cast<char>(c - 'a' + 'A');
      raise(PyExc_ValueError, what + " is a corrupt " + name + " matrix: " + reason);
    };
    // Private copies keep the checks below valid: neither fetching the next attribute nor another
    // thread can alter an array that was already taken.
    const auto copy_of = [&](const char* name, int type) {
      return numpy_array(check(PyObject_GetAttrString(item, name)).get(), type, Copy::Always);
    };
    PyRef indptr = copy_of("indptr", NPY_INT64);
    PyRef indices = copy_of("indices", NPY_INT64);
    PyRef data = copy_of("data", NPY_CDOUBLE);
    if (PyArray_NDIM(array_of(indptr)) != 1 || PyArray_NDIM(array_of(indices)) != 1) {
      corrupt("indptr and indices must be one-dimensional");
    }
    // CSR and CSC are treated as having 1 x 1 blocks, so one loop serves all three formats.
    std::size_t block_rows = 1;
    std::size_t block_cols = 1;
    if (format == "bsr") {
      if (PyArray_NDIM(array_of(data)) != 3) corrupt("its data must hold blocks");
      block_rows = static_cast<std::size_t>(PyArray_DIM(array_of(data), 1));
      block_cols = static_cast<std::size_t>(PyArray_DIM(array_of(data), 2));
      // The zero tests come first, because the remainders after them would otherwise divide by
      // zero.
      if (block_rows == 0 || block_cols == 0 || rows % block_rows != 0 || cols % block_cols != 0) {
        corrupt("its blocks do not tile its shape");
      }
    } else if (PyArray_NDIM(array_of(data)) != 1) {
      corrupt("data must be one-dimensional");
    }
    const bool by_column = format == "csc";
    // The major axis is the one indptr walks along, the minor one the axis that indices point
    // into. A 6 x 4 matrix has major 6 and minor 4 as CSR, 4 and 6 as CSC, and 3 and 2 as BSR with
    // 2 x 2 blocks.
    const std::size_t major = by_column ? cols : rows / block_rows;
    const std::size_t minor = by_column ? rows : cols / block_cols;
    const auto* pointers = static_cast<const std::int64_t*>(PyArray_DATA(array_of(indptr)));
    const auto* positions = static_cast<const std::int64_t*>(PyArray_DATA(array_of(indices)));
    const auto* values = static_cast<const Complex*>(PyArray_DATA(array_of(data)));
    if (static_cast<std::size_t>(PyArray_SIZE(array_of(indptr))) != major + 1) {
      corrupt("indptr has " + std::to_string(PyArray_SIZE(array_of(indptr))) +
              " entries where its shape needs " + std::to_string(major + 1));
    }
    // Starting at 0 and never decreasing puts every pointer between 0 and the last one, so the
    // unsigned casts below keep their values and checking the last against the array lengths
    // covers them all.
    if (pointers[0] != 0) corrupt("indptr does not start at 0");
    for (std::size_t m = 0; m < major; ++m) {
      if (pointers[m + 1] < pointers[m]) corrupt("indptr decreases");
    }
    const auto stored = static_cast<std::uint64_t>(pointers[major]);
    // indices and data may be longer than needed; only the first stored positions are checked and
    // read. For BSR the first axis of data counts blocks, not single values.
    if (stored > static_cast<std::uint64_t>(PyArray_SIZE(array_of(indices))) ||
        stored > static_cast<std::uint64_t>(PyArray_DIM(array_of(data), 0))) {
      corrupt("indptr runs past the end of indices or data");
    }
    for (std::uint64_t k = 0; k < stored; ++k) {
      if (positions[k] < 0 || static_cast<std::uint64_t>(positions[k]) >= minor) {
        corrupt("indices holds " + std::to_string(positions[k]) + ", outside [0, " +
                std::to_string(minor) + ")");
      }
    }
    const std::size_t block = block_rows * block_cols;
    for (std::size_t m = 0; m < major; ++m) {
      for (auto k = static_cast<std::size_t>(pointers[m]);
           k < static_cast<std::size_t>(pointers[m + 1]); ++k) {
        const auto n = static_cast<std::size_t>(positions[k]);
        for (std::size_t e = 0; e < block; ++e) {
          const Complex value = values[k * block + e];
          // Every value of a stored block is checked, explicit zeros included.
          if (!is_finite(value)) raise_non_finite(what);
          // Blocks are stored row by row. With 2 x 2 blocks, block row m = 1, block column n = 0
          // and e = 2 give i = 1 and j = 0, which is entry (3, 0) of the matrix.
          const std::size_t i = e / block_cols;
          const std::size_t j = e % block_cols;
          if (by_column) {
            // In CSC the major index is the column, so the two change places.
            builder_.add(n, m, value);
          } else {
            builder_.add(m * block_rows + i, n * block_cols + j, value);
          }
        }
      }
    }
    return true;
  }

  void note_form(PyObject* item, bool sparse) {
    // Once one matrix was not SciPy's, the answer is settled and SciPy is not asked again. Later
    // sparse matrices are still examined, but only to confirm that they belong to SciPy; their own
    // format is not kept.
    if (!all_scipy_sparse_) return;
    MatrixForm form;
    if (sparse) learn_sparse_form(item, form);
    if (!form.sparse) {
      all_scipy_sparse_ = false;
    } else if (count_ == 0) {
      first_form_ = std::move(form);
    }
  }

  const char* name_;
  SparseBasisBuilder builder_;
  // The common dimension, set by the first matrix and fixed afterwards.
  std::size_t d_ = 0;
  // The number of matrices completely read, which is also the index of the one in progress.
  std::size_t count_ = 0;
  bool all_scipy_sparse_ = true;
  MatrixForm first_form_;
};

}  // namespace

SparseBasis to_sparse_basis(PyObject* object, const char* name, MatrixForm* form) {
  // Strings and bytes count as sequences in Python, so they are refused by name; otherwise the
  // error would speak of their first item.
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
  // A null from PyIter_Next ends the loop both when the items run out and when the iterator
  // raises; the second case must not pass as a shorter basis.
  if (PyErr_Occurred()) throw PythonError{};
  return reader.take(form);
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
  // The type is checked before the cast to int64, which would cut 1.5 down to 1. An empty array is
  // let through whatever its type, because NumPy makes an empty list a float64 array.
  if (!PyArray_ISINTEGER(array_of(as_given)) && PyArray_SIZE(array_of(as_given)) != 0) {
    raise(PyExc_TypeError, std::string(name) + " indices must be integers, not " +
                               PyArray_DESCR(array_of(as_given))->typeobj->tp_name);
  }
  // The returned view points into these arrays, so they are copies that later changes to the
  // caller's arrays cannot reach.
  PyRef indices = numpy_array(as_given.get(), NPY_INT64, Copy::Always);
  PyRef values = numpy_array(second.get(), NPY_CDOUBLE, Copy::Always);
  PyArrayObject* index_array = array_of(indices);
  // An empty list becomes an array of shape (0,) and counts as no entries; an array of shape (0,
  // 3) passes the ordinary shape check and also gives a count of 0.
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
  // The indices lie flat, three per entry: those of entry e are at 3e, 3e + 1 and 3e + 2.
  TensorView view{std::span(index_data, static_cast<std::size_t>(3 * count)),
                  std::span(value_data, static_cast<std::size_t>(count))};
  std::size_t index_bound = 0;
  for (std::int64_t index : view.indices) {
    if (index < 0) raise(PyExc_ValueError, std::string(name) + " has a negative index");
    // One more than the largest index, so it can be compared directly with a length: a largest
    // index of 4 gives 5, and a tensor without entries gives 0.
    index_bound = std::max(index_bound, static_cast<std::size_t>(index) + 1);
  }
  for (const Complex& value : view.values) {
    if (!is_finite(value)) raise_non_finite(name);
  }
  return {std::move(indices), std::move(values), view, index_bound};
}

Vectors to_vectors(PyObject* object, const char* name, const char* shapes) {
  PyRef as_given = numpy_array(object, NPY_NOTYPE);
  // Strings and raw records are refused in their own type, before the conversion to complex could
  // parse text as numbers. The shapes argument serves only the error message further down.
  if (PyArray_ISFLEXIBLE(array_of(as_given))) {
    raise(PyExc_TypeError, std::string(name) + " must be an array of numbers, not of " +
                               PyArray_DESCR(array_of(as_given))->typeobj->tp_name);
  }
  PyRef array = numpy_array(as_given.get(), NPY_CDOUBLE);
  PyArrayObject* view = array_of(array);
  const int dimensions = PyArray_NDIM(view);
  if (dimensions != 1 && dimensions != 2) {
    raise(PyExc_ValueError,
          std::string(name) + " must have shape " + shapes + ", got " + shape_of(view));
  }
  FiniteCopy copy = finite_copy(view, name);
  // One axis of length n is reported as n by 1; the dimensions are returned too, so that an input
  // of shape (n,) can still be told from (n, 1).
  return {std::move(copy.copy), copy.values, static_cast<std::size_t>(PyArray_DIM(view, 0)),
          dimensions == 2 ? static_cast<std::size_t>(PyArray_DIM(view, 1)) : 1, dimensions};
}

namespace {

// The matrices as one dense block, m x d x d (or d x d for one), from their non-zero entries.
Targets dense_targets(const SparseBasis& matrices, bool stacked) {
  const std::size_t d = matrices.dimension();
  const std::array<std::size_t, 3> shape{matrices.size(), d, d};
  // For a single matrix the leading axis is dropped and the result is d x d. This relies on
  // matrices holding exactly one matrix when stacked is false.
  NewArray array = new_complex_array(stacked ? std::span(shape) : std::span(shape).subspan(1));
  // A new NumPy array holds arbitrary memory, and the loop below writes only the stored entries.
  std::fill(array.values.begin(), array.values.end(), Complex{0.0, 0.0});
  for (std::size_t k = 0; k < matrices.size(); ++k) {
    matrices.for_each_entry(k, [&](std::size_t r, const SparseEntry& e) {
      // With d = 3, entry (2, 0) of matrix 1 lands at (1 * 3 + 2) * 3 + 0 = 15.
      array.values[(k * d + r) * d + e.column] = e.value;
    });
  }
  return {std::move(array.array), array.values, matrices.size(), d, stacked};
}

}  // namespace

Targets to_targets(PyObject* object, const char* name) {
  ensure_numpy();
  // Comes before the general conversion because NumPy does not unpack a SciPy sparse matrix but
  // wraps it as one opaque object.
  if (is_sparse_matrix(object)) {
    // Wrapping the matrix in a tuple of one lets the basis reader do the checking, and false keeps
    // the result two-dimensional.
    PyRef single = check(PyTuple_Pack(1, object));
    return dense_targets(to_sparse_basis(single.get(), name), false);
  }
  PyRef as_given = numpy_array(object, NPY_NOTYPE);
  PyArrayObject* given = array_of(as_given);
  if (PyArray_ISOBJECT(given) && PyArray_NDIM(given) == 1) {
    // a sequence of matrices that NumPy does not stack, such as SciPy sparse ones
    return dense_targets(to_sparse_basis(object, name), true);
  }
  if (!(PyArray_ISNUMBER(given) || PyArray_ISBOOL(given))) {
    raise(PyExc_TypeError, std::string(name) +
                               " must be matrices of numbers (arrays or SciPy sparse matrices), "
                               "not of " +
                               PyArray_DESCR(given)->typeobj->tp_name);
  }
  const int dimensions = PyArray_NDIM(given);
  if (dimensions != 2 && dimensions != 3) {
    raise(PyExc_ValueError,
          std::string(name) + " must have shape (d, d) or (m, d, d), got " + shape_of(given));
  }
  // The matrix axes are the last two in both accepted shapes: axes 0 and 1 of (d, d), axes 1 and 2
  // of (m, d, d).
  const auto d = static_cast<std::size_t>(PyArray_DIM(given, dimensions - 1));
  if (static_cast<std::size_t>(PyArray_DIM(given, dimensions - 2)) != d) {
    raise(PyExc_ValueError,
          std::string(name) + " must be square matrices, got shape " + shape_of(given));
  }
  // This makes the array C-ordered complex128, as finite_copy needs, and the copy after it
  // separates the result from the caller's memory even when no conversion was necessary.
  PyRef array = numpy_array(as_given.get(), NPY_CDOUBLE);
  FiniteCopy copy = finite_copy(array_of(array), name);
  const std::size_t matrices =
      dimensions == 3 ? static_cast<std::size_t>(PyArray_DIM(given, 0)) : 1;
  return {std::move(copy.copy), copy.values, matrices, d, dimensions == 3};
}

// The values are uninitialised; whoever asks for the array has to write every one of them.
NewArray new_complex_array(std::span<const std::size_t> shape) {
  ensure_numpy();
  std::array<npy_intp, 3> dims{};
  // Checked before the loop, which would otherwise write past the end of dims.
  if (shape.size() > dims.size()) fail("an array of more than three dimensions");
  for (std::size_t axis = 0; axis < shape.size(); ++axis) dims[axis] = npy_intp(shape[axis]);
  PyRef array = check(PyArray_SimpleNew(static_cast<int>(shape.size()), dims.data(), NPY_CDOUBLE));
  const std::span values(static_cast<Complex*>(PyArray_DATA(array_of(array))),
                         static_cast<std::size_t>(PyArray_SIZE(array_of(array))));
  return {std::move(array), values};
}

std::size_t to_count(PyObject* object, const char* name) {
  // Accepts Python and NumPy integers and refuses floats with a TypeError, even whole ones such as
  // 3.0.
  PyRef index = check(PyNumber_Index(object));
  const Py_ssize_t value = PyLong_AsSsize_t(index.get());
  // -1 is also an ordinary result, so it means failure only together with a pending exception. A
  // real -1 goes on to the negative test below.
  if (value == -1 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw PythonError{};
    PyErr_Clear();
    // too large is a value out of range, as it is for d
    raise(PyExc_ValueError,
          std::string(name) + " must be at most " + std::to_string(PY_SSIZE_T_MAX));
  }
  if (value < 0) raise(PyExc_ValueError, std::string(name) + " must not be negative");
  return static_cast<std::size_t>(value);
}

void require_indices_below(const TensorArrays& tensor, std::size_t n, const char* what) {
  // An index_bound equal to n is allowed: with a bound of 5, length 5 passes, while length 4 is
  // refused with index 4 in the message. The subtraction cannot wrap, since the bound is above n
  // and so at least 1.
  if (tensor.index_bound > n) {
    raise(PyExc_ValueError, "tensor index " + std::to_string(tensor.index_bound - 1) +
                                " is out of range for " + what + " of length " + std::to_string(n));
  }
}

PyRef to_tensor_arrays(CoefficientTensor&& tensor) {
  // The shapes are taken from values before either vector is moved; indices has to hold three
  // numbers for each value.
  const std::array<std::size_t, 2> index_shape{tensor.values.size(), 3};
  const std::array<std::size_t, 1> value_shape{tensor.values.size()};
  PyRef indices = to_array(std::move(tensor.indices), index_shape);
  PyRef values = to_array(std::move(tensor.values), value_shape);
  PyRef pair = check(PyTuple_New(2), OnFailure::BuildFailed);
  // The new tuple takes over both references, so they are released and not dropped here.
  PyTuple_SET_ITEM(pair.get(), 0, indices.release());
  PyTuple_SET_ITEM(pair.get(), 1, values.release());
  return pair;
}

}  // namespace gorvu::py
