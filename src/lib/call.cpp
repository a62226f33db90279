/*
 * Pairs the arguments of one Python call with a signature's parameter names, walking the
 * parameters in order. Each parameter is looked up among the keywords first and the positionals
 * second, and a found keyword is deleted from the working copy, so what is left after the walk is
 * a name the signature lacks. Faults of single parameters are therefore reported before unexpected
 * keywords, and those before surplus positionals.
 */
#include "lib/call.hpp"

#include <string>

namespace gorvu::py {

std::vector<PyRef> match_arguments(const Signature& signature, PyObject* args, PyObject* kwargs) {
  const std::string function = signature.message_name;
  const Py_ssize_t given = PyTuple_GET_SIZE(args);
  // Matching removes entries from a copy; the caller's dict stays as it was.
  PyRef keywords;
  if (kwargs != nullptr) keywords = checked(PyDict_Copy(kwargs));

  std::vector<PyRef> matched;
  matched.reserve(signature.parameters.size());
  Py_ssize_t used = 0;
  for (std::size_t position = 0; position < signature.parameters.size(); ++position) {
    const char* name = signature.parameters[position];
    const bool has_positional = static_cast<Py_ssize_t>(position) < given;
    PyRef value;
    if (keywords) {
      PyRef key = created(PyUnicode_FromString(name));
      // Null means either an absent key or a failed lookup; the pending exception tells them
      // apart.
      value = PyRef::borrow(PyDict_GetItemWithError(keywords.get(), key.get()));
      if (!value && PyErr_Occurred()) throw PythonError{};
      if (value) {
        if (has_positional)
          raise_type_error(function + " got multiple values for argument: " + name);
        if (PyDict_DelItem(keywords.get(), key.get()) < 0) throw PythonError{};
      }
    }
    if (!value) {
      if (!has_positional) {
        raise_type_error(function + " missing required positional argument: " + name);
      }
      value = PyRef::borrow(PyTuple_GET_ITEM(args, static_cast<Py_ssize_t>(position)));
      ++used;
    }
    matched.push_back(std::move(value));
  }

  if (keywords && PyDict_Size(keywords.get()) > 0) {
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* ignored = nullptr;
    PyDict_Next(keywords.get(), &position, &key, &ignored);
    PyRef text = checked(PyObject_Str(key));
    raise_type_error(function + " got an unexpected keyword argument: " + utf8_of_str(text.get()));
  }
  // A parameter given both ways has already thrown, so a shortfall means more positionals than
  // parameters: three values for one parameter leave used at 1.
  if (used < given) {
    raise_type_error(function + " takes at most " + std::to_string(used) + " positional argument" +
                     (used == 1 ? "" : "s") + " (" + std::to_string(given) + " given)");
  }
  return matched;
}

}  // namespace gorvu::py
