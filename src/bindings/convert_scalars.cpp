/*
 * Reads Python numbers into C++ values through the C API, leaving its exception pending and
 * throwing PythonError on failure, and words the TypeError for an argument of the wrong type.
 */
#include "bindings/convert_scalars.hpp"

#include <string>

#include "bindings/errors.hpp"

namespace gorvu::py {

std::uint64_t to_size(PyObject* object) {
  PyRef index = check(PyNumber_Index(object));
  const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
  // The all-ones value is both the error mark and the valid index 2^64 - 1, so only a pending
  // exception tells them apart.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw PythonError{};
  return value;
}

double to_double(PyObject* object) {
  const double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) throw PythonError{};
  return value;
}

Complex to_complex(PyObject* object) {
  const Py_complex value = PyComplex_AsCComplex(object);
  if (value.real == -1.0 && PyErr_Occurred()) throw PythonError{};
  return {value.real, value.imag};
}

void raise_wrong_kind(PyObject* object, const char* expected) {
  std::string name;
  PyRef qualname = PyRef::steal(
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__qualname__"));
  if (qualname && PyUnicode_Check(qualname.get())) {
    name = utf8_of_str(qualname.get());
  } else {
    // A failed lookup leaves its own exception pending, which must go before the TypeError is
    // raised.
    PyErr_Clear();
    name = Py_TYPE(object)->tp_name;
  }
  raise(PyExc_TypeError, "'" + name + "' object cannot be converted to '" + expected + "'");
}

}  // namespace gorvu::py
