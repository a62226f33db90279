/*
 * Turns matrices held by their non-zero entries into Python objects, following the MatrixForm
 * recorded when the input was read. A dense form scatters the entries into a zeroed square block;
 * a sparse form gathers them into compressed rows, lets SciPy build the CSR object and converts
 * that to another format if asked. In both cases the finished vectors are handed to NumPy arrays
 * rather than copied.
 */
#include "bindings/convert_matrices.hpp"

#include <array>
#include <cstdint>

#include "bindings/convert_arrays.hpp"
#include "bindings/errors.hpp"

namespace gorvu::py {

namespace {

PyRef dense_matrix(const SparseBasis& matrices, std::size_t k) {
  const std::size_t d = matrices.dimension();
  std::vector<Complex> values(Matrix<Complex>::checked_size(d, d), Complex{0.0, 0.0});
  // Only stored entries are visited, so the other places keep the zero they were filled with.
  matrices.for_each_entry(
      k, [&](std::size_t r, const SparseEntry& e) { values[r * d + e.column] = e.value; });
  const std::array<std::size_t, 2> shape{d, d};
  return to_array(std::move(values), shape);
}

// Matrix k as scipy.sparse's CSR matrix or array, then in the form's format.
PyRef sparse_matrix(const SparseBasis& matrices, std::size_t k, const MatrixForm& form) {
  const std::size_t d = matrices.dimension();
  std::vector<Complex> data;
  std::vector<std::int64_t> indices;
  std::vector<std::int64_t> indptr(d + 1, 0);
  data.reserve(matrices.entries(k).size());
  indices.reserve(matrices.entries(k).size());
  for (std::size_t r = 0; r < d; ++r) {
    for (const SparseEntry& e : matrices.row(k, r)) {
      data.push_back(e.value);
      indices.push_back(static_cast<std::int64_t>(e.column));
    }
    // Row r occupies data[indptr[r]] up to data[indptr[r + 1]]. Rows with 2, 0 and 1 entries give
    // indptr 0, 2, 2, 3, so an empty row repeats the previous offset.
    indptr[r + 1] = static_cast<std::int64_t>(data.size());
  }
  PyRef module = check(PyImport_ImportModule("scipy.sparse"));
  PyRef csr = csr_object(module.get(), form.sparse_array, std::move(data), std::move(indices),
                         std::move(indptr), d);
  if (form.format == "csr") return csr;
  return check(PyObject_CallMethod(csr.get(), "asformat", "s", form.format.c_str()));
}

}  // namespace

PyRef csr_object(PyObject* sparse_module, bool sparse_array, std::vector<Complex>&& data,
                 std::vector<std::int64_t>&& indices, std::vector<std::int64_t>&& indptr,
                 std::size_t n) {
  // The lengths are taken first, because the vectors are moved away below.
  const std::array<std::size_t, 1> entry_shape{data.size()};
  const std::array<std::size_t, 1> pointer_shape{indptr.size()};
  PyRef values = to_array(std::move(data), entry_shape);
  PyRef columns = to_array(std::move(indices), entry_shape);
  PyRef rows = to_array(std::move(indptr), pointer_shape);
  PyRef csr_class =
      check(PyObject_GetAttrString(sparse_module, sparse_array ? "csr_array" : "csr_matrix"));
  // The doubled parentheses make a tuple of one item, itself the triple (data, indices, indptr),
  // which SciPy's constructor expects as a single argument.
  PyRef arguments = check(Py_BuildValue("((OOO))", values.get(), columns.get(), rows.get()));
  const auto size = static_cast<Py_ssize_t>(n);
  // The shape is passed explicitly because SciPy would otherwise infer the number of columns from
  // the largest index, and trailing zero columns would be lost.
  PyRef keywords = check(Py_BuildValue("{s(nn)}", "shape", size, size));
  return check(PyObject_Call(csr_class.get(), arguments.get(), keywords.get()));
}

PyRef to_matrix(const SparseBasis& matrices, std::size_t k, const MatrixForm& form) {
  return form.sparse ? sparse_matrix(matrices, k, form) : dense_matrix(matrices, k);
}

PyRef to_matrix_list(const SparseBasis& matrices, const MatrixForm& form) {
  PyRef list = check(PyList_New(static_cast<Py_ssize_t>(matrices.size())), OnFailure::BuildFailed);
  for (std::size_t k = 0; k < matrices.size(); ++k) {
    // The slot takes over the reference. If a later matrix throws, the list is freed with its
    // remaining slots still null, which a new list allows.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k), to_matrix(matrices, k, form).release());
  }
  return list;
}

}  // namespace gorvu::py
