#pragma once

#include <span>
#include <vector>

#include "lib/arrays.hpp"
#include "lib/errors.hpp"

namespace gorvu::py {

struct Signature {
  const char* message_name;  // starts every argument-matching error, e.g. "cross_py()"
  std::span<const char* const> parameters;
};

// Matches positional and keyword arguments to the parameters. Returns one strong reference per
// parameter, in parameter order, or throws PythonError with the matching TypeError pending.
std::vector<PyRef> match_arguments(const Signature& signature, PyObject* args, PyObject* kwargs);

// Converts one argument; a failure is reported as a failure of the parameter `name`.
template <typename Convert>
auto convert_argument(const char* name, Convert convert) -> decltype(convert()) {
  try {
    return convert();
  } catch (const PythonError&) {
    rethrow_conversion_error(name);
  }
}

// The road of every call: match, convert (inside `body`), run the routine, convert the result.
// Input arrays regain their writeable flag when `flags` closes, after the result is built or the
// failure is set. No C++ exception leaves this function.
template <typename Body>
PyObject* run_call(const Signature& signature, PyObject* args, PyObject* kwargs,
                   Body body) noexcept {
  try {
    WriteableFlags flags;
    std::vector<PyRef> arguments = match_arguments(signature, args, kwargs);
    return body(arguments, flags).release();
  } catch (...) {
    set_exception_for_current_failure();
    return nullptr;
  }
}

}  // namespace gorvu::py
