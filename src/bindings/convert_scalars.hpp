#pragma once

#include <cstdint>

#include "bindings/python.hpp"
#include "core/complex.hpp"

namespace gorvu::py {

// Each converter reads the object and either returns the value or throws PythonError with the
// interpreter's exception pending.
std::uint64_t to_size(PyObject* object);
double to_double(PyObject* object);
Complex to_complex(PyObject* object);

// TypeError "'<qualname>' object cannot be converted to '<expected>'".
[[noreturn]] void raise_wrong_kind(PyObject* object, const char* expected);

}  // namespace gorvu::py
