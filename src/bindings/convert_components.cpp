#include "bindings/convert_components.hpp"

#include "bindings/convert_arrays.hpp"
#include "bindings/convert_matrices.hpp"
#include "bindings/convert_strings.hpp"
#include "bindings/errors.hpp"

namespace gorvu::py {

namespace {

void set_item(PyObject* dict, const char* key, PyRef value) {
  check(PyDict_SetItemString(dict, key, value.get()), OnFailure::BuildFailed);
}

// The list of dicts, each basis element made by element(part, k).
template <typename Part, typename Element>
PyRef components_of(std::vector<Part>& parts, Element element) {
  PyRef list = check(PyList_New(0), OnFailure::BuildFailed);
  for (Part& part : parts) {
    PyRef dict = check(PyDict_New(), OnFailure::BuildFailed);
    set_item(dict.get(), "type",
             check(PyUnicode_FromString(part.type.c_str()), OnFailure::BuildFailed));
    set_item(dict.get(), "dim", check(PyLong_FromSize_t(part.dim), OnFailure::BuildFailed));
    set_item(dict.get(), "rank", check(PyLong_FromSize_t(part.rank), OnFailure::BuildFailed));
    PyRef basis = check(PyList_New(0), OnFailure::BuildFailed);
    for (std::size_t k = 0; k < part.basis.size(); ++k) {
      check(PyList_Append(basis.get(), element(part, k).get()), OnFailure::BuildFailed);
    }
    set_item(dict.get(), "basis", std::move(basis));
    check(PyList_Append(list.get(), dict.get()), OnFailure::BuildFailed);
  }
  return list;
}

}  // namespace

PyRef to_components(std::vector<Component<SparseBasis>>& parts, const MatrixForm& form) {
  return components_of(parts, [&](Component<SparseBasis>& part, std::size_t k) {
    return to_matrix(part.basis, k, form);
  });
}

PyRef to_components(StringComponents& parts, const StringForm& form) {
  return components_of(parts.parts, [&](Component<std::vector<StringSum>>& part, std::size_t k) {
    return to_string_dict(parts.strings, part.basis[k], form);
  });
}

}  // namespace gorvu::py
