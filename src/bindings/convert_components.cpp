/*
 * Builds the lists of dicts that describe the parts of an algebra for Python. Both converters
 * append one finished dict at a time, and a failing step throws while the PyRef owners release
 * what was built so far. They differ in that one carries a basis and machine-size numbers, the
 * other repeated parts and big integers.
 */
#include "bindings/convert_components.hpp"

#include <cstdint>

#include "bindings/convert_operators.hpp"
#include "bindings/errors.hpp"

namespace gorvu::py {

namespace {

// PyDict_SetItemString takes its own reference, so value gives up this one on return.
void set_item(PyObject* dict, const char* key, PyRef value) {
  check(PyDict_SetItemString(dict, key, value.get()), OnFailure::BuildFailed);
}

// Goes through decimal text, so a count too wide for a machine integer is not truncated.
PyRef to_int(const Count& count) {
  return check(PyLong_FromString(count.decimal().c_str(), nullptr, 10), OnFailure::BuildFailed);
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

PyRef to_parts(const Classification& parts) {
  PyRef list = check(PyList_New(0), OnFailure::BuildFailed);
  for (const AlgebraPart& part : parts) {
    // Each copy gets a dict of its own, so changing one in Python leaves the others alone; zero
    // copies add nothing.
    for (std::uint64_t copy = 0; copy < part.copies; ++copy) {
      PyRef dict = check(PyDict_New(), OnFailure::BuildFailed);
      set_item(dict.get(), "type",
               check(PyUnicode_FromString(part.type.c_str()), OnFailure::BuildFailed));
      set_item(dict.get(), "dim", to_int(part.dim));
      set_item(dict.get(), "rank", to_int(part.rank));
      check(PyList_Append(list.get(), dict.get()), OnFailure::BuildFailed);
    }
  }
  return list;
}

}  // namespace gorvu::py
