#include "bindings/convert_components.hpp"

#include "bindings/convert_arrays.hpp"
#include "bindings/convert_matrices.hpp"
#include "bindings/errors.hpp"

namespace gorvu::py {

namespace {

void set_item(PyObject* dict, const char* key, PyRef value) {
  check(PyDict_SetItemString(dict, key, value.get()), OnFailure::BuildFailed);
}

}  // namespace

PyRef to_components(std::vector<Component<std::vector<ComplexMatrix>>>&& parts,
                    const MatrixForm& form) {
  PyRef list = check(PyList_New(0), OnFailure::BuildFailed);
  for (Component<std::vector<ComplexMatrix>>& part : parts) {
    PyRef dict = check(PyDict_New(), OnFailure::BuildFailed);
    set_item(dict.get(), "type",
             check(PyUnicode_FromString(part.type.c_str()), OnFailure::BuildFailed));
    set_item(dict.get(), "dim", check(PyLong_FromSize_t(part.dim), OnFailure::BuildFailed));
    set_item(dict.get(), "rank", check(PyLong_FromSize_t(part.rank), OnFailure::BuildFailed));
    PyRef basis = check(PyList_New(0), OnFailure::BuildFailed);
    for (ComplexMatrix& matrix : part.basis) {
      PyRef element = to_matrix(std::move(matrix), form);
      check(PyList_Append(basis.get(), element.get()), OnFailure::BuildFailed);
    }
    set_item(dict.get(), "basis", std::move(basis));
    check(PyList_Append(list.get(), dict.get()), OnFailure::BuildFailed);
  }
  return list;
}

}  // namespace gorvu::py
