#pragma once

#include <exception>
#include <source_location>
#include <string>

#include "lib/py_ref.hpp"

namespace gorvu::py {

// A Python exception is pending and ends the call as it stands.
struct PythonError : std::exception {
  const char* what() const noexcept override { return "Python exception pending"; }
};

// The interpreter could not create an object that the module builds.
struct ApiCallFailed : std::exception {
  const char* what() const noexcept override { return "Python API call failed"; }
};

// New reference from a call that reports failure with NULL and a pending exception.
PyRef checked(PyObject* result);
// New reference to an object the module builds; NULL ends the call as "Python API call failed".
PyRef created(PyObject* result);

[[noreturn]] void raise_type_error(const std::string& message);

// Wraps the pending conversion error of argument `name`: a plain TypeError gains the argument
// prefix, anything else passes unchanged, and an internal failure raised by Python code that the
// conversion called is resumed as an internal failure of this call.
[[noreturn]] void rethrow_conversion_error(const char* name);

// Sets the pending exception for the failure that ended a call. Every catch path of an entry point
// goes through here, so no native exception ever reaches the interpreter.
void set_exception_for_current_failure() noexcept;

// "(type, value, traceback)" of the pending error, each as its repr(); clears the error.
std::string describe_pending_error();

std::string utf8_of_str(PyObject* object);

}  // namespace gorvu::py
