#include "bindings/convert_components.hpp"

#include "bindings/convert_arrays.hpp"
#include "bindings/errors.hpp"
#include "bindings/numpy_api.hpp"

namespace gorvu::py {

namespace {

void set_item(PyObject* dict, const char* key, PyRef value) {
  check(PyDict_SetItemString(dict, key, value.get()), OnFailure::BuildFailed);
}

}  // namespace

PyRef sparse_form_of(PyObject* algebra) {
  if (PySequence_Size(algebra) <= 0) {
    PyErr_Clear();
    return {};
  }
  PyRef first = check(PySequence_GetItem(algebra, 0));
  ensure_numpy();
  if (PyArray_Check(first.get()) || !PyObject_HasAttrString(first.get(), "tocoo")) return {};
  return PyRef::borrow(reinterpret_cast<PyObject*>(Py_TYPE(first.get())));
}

PyRef to_components(std::vector<Component<std::vector<ComplexMatrix>>>&& parts,
                    const PyRef& sparse_form) {
  PyRef list = check(PyList_New(0), OnFailure::BuildFailed);
  for (Component<std::vector<ComplexMatrix>>& part : parts) {
    PyRef dict = check(PyDict_New(), OnFailure::BuildFailed);
    set_item(dict.get(), "type",
             check(PyUnicode_FromString(part.type.c_str()), OnFailure::BuildFailed));
    set_item(dict.get(), "dim", check(PyLong_FromSize_t(part.dim), OnFailure::BuildFailed));
    set_item(dict.get(), "rank", check(PyLong_FromSize_t(part.rank), OnFailure::BuildFailed));
    PyRef basis = check(PyList_New(0), OnFailure::BuildFailed);
    for (ComplexMatrix& matrix : part.basis) {
      PyRef array = to_array(std::move(matrix));
      if (sparse_form) {
        array = check(PyObject_CallOneArg(sparse_form.get(), array.get()));
      }
      check(PyList_Append(basis.get(), array.get()), OnFailure::BuildFailed);
    }
    set_item(dict.get(), "basis", std::move(basis));
    check(PyList_Append(list.get(), dict.get()), OnFailure::BuildFailed);
  }
  return list;
}

}  // namespace gorvu::py
