#include "bindings/convert_components.hpp"

#include "bindings/convert_operators.hpp"
#include "bindings/errors.hpp"

namespace gorvu::py {

namespace {

void set_item(PyObject* dict, const char* key, PyRef value) {
  check(PyDict_SetItemString(dict, key, value.get()), OnFailure::BuildFailed);
}

}  // namespace

PyRef to_components(const std::vector<Component<OperatorList>>& parts, const MatrixForm& form) {
  PyRef list = check(PyList_New(0), OnFailure::BuildFailed);
  for (const Component<OperatorList>& part : parts) {
    PyRef dict = check(PyDict_New(), OnFailure::BuildFailed);
    set_item(dict.get(), "type",
             check(PyUnicode_FromString(part.type.c_str()), OnFailure::BuildFailed));
    set_item(dict.get(), "dim", check(PyLong_FromSize_t(part.dim), OnFailure::BuildFailed));
    set_item(dict.get(), "rank", check(PyLong_FromSize_t(part.rank), OnFailure::BuildFailed));
    set_item(dict.get(), "basis", to_python(part.basis, form));
    check(PyList_Append(list.get(), dict.get()), OnFailure::BuildFailed);
  }
  return list;
}

}  // namespace gorvu::py
