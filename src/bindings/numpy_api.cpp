#define GORVU_NUMPY_API_OWNER
#include "bindings/numpy_api.hpp"

#include <string>

#include "bindings/errors.hpp"
#include "core/failure.hpp"

namespace gorvu::py {

namespace {

PyRef import_multiarray() {
  PyRef module = PyRef::steal(PyImport_ImportModule("numpy._core._multiarray_umath"));
  if (!module && PyErr_ExceptionMatches(PyExc_ModuleNotFoundError)) {
    PyErr_Clear();  // NumPy 1.x keeps the module under its older name
    module = PyRef::steal(PyImport_ImportModule("numpy.core._multiarray_umath"));
  }
  return module;
}

}  // namespace

void ensure_numpy() {
  static bool loaded = false;
  if (loaded) return;
  PyRef module = import_multiarray();
  if (!module) {
    PyErr_Clear();
    fail("Failed to import numpy module");
  }
  PyRef capsule = PyRef::steal(PyObject_GetAttrString(module.get(), "_ARRAY_API"));
  if (!capsule) {
    PyErr_Clear();
    fail("Failed to get numpy capsule API");
  }
  // NumPy's own loader checks the table against the ABI and API versions this module was built for.
  check(_import_array(), "NumPy C API table is NULL or incompatible");
  loaded = true;
}

}  // namespace gorvu::py
