#pragma once

// Every translation unit that touches arrays includes NumPy through here, so that all of them share
// the one API table that numpy_api.cpp loads on first need.
#include "bindings/python.hpp"

#define PY_ARRAY_UNIQUE_SYMBOL gorvu_ARRAY_API
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#ifndef GORVU_NUMPY_API_OWNER
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>

namespace gorvu::py {

// Loads NumPy's C API table the first time an array is checked or created; importing the module
// does not import NumPy.
void ensure_numpy();

}  // namespace gorvu::py
