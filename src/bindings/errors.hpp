#pragma once

#include <exception>
#include <string>

#include "bindings/py_ref.hpp"

namespace gorvu::py {

// A Python exception is pending and ends the call as it stands.
struct PythonError : std::exception {
  const char* what() const noexcept override { return "Python exception pending"; }
};

// What a failed C-API call (NULL, or a negative status) means for the call in progress.
enum class OnFailure {
  Propagate,    // the interpreter's exception ends the call, as for a failed conversion
  BuildFailed,  // an object the module builds could not be made: "Python API call failed"
};

// The one place where failed C-API calls become the error of the call: returns the new reference
// (or nothing for a status) and throws otherwise.
PyRef check(PyObject* result, OnFailure on_failure = OnFailure::Propagate);
void check(int status, OnFailure on_failure = OnFailure::Propagate);
// The internal failure `text` + ": " + the pending error as (type, value, traceback) reprs.
void check(int status, const char* text);

[[noreturn]] void raise(PyObject* type, const std::string& message);

// Wraps the pending conversion error of argument `name`: a plain TypeError gains the argument
// prefix, anything else passes unchanged, and an internal failure raised by Python code that the
// conversion called is resumed as an internal failure of this call.
[[noreturn]] void rethrow_conversion_error(const char* name);

// Sets the exception for the failure that ended a call and returns NULL for the entry point to
// return. Every catch path of an entry point goes through here, so no C++ exception ever reaches
// the interpreter.
PyObject* failed_call() noexcept;

std::string utf8_of_str(PyObject* object);

// Whether `object` has attribute `name`. Only an AttributeError means no: any other error (a
// KeyboardInterrupt raised by a signal handler that ran inside a property, say) is thrown.
bool has_attribute(PyObject* object, const char* name);

}  // namespace gorvu::py
