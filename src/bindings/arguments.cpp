/*
 * Matches the tuple and dict of a Python call against a row's parameter table and hands the
 * matched objects to the row's body for conversion. The function call builds the Arguments object,
 * whose constructor fills values_; the body then asks for typed values by position, and each typed
 * conversion goes through convert so that a failure names its parameter. Keyword lookups share one
 * process-wide table of interned names, so intern_parameter_names has to run over a row before
 * that row is called with keywords.
 */
#include "bindings/arguments.hpp"

#include <cmath>
#include <string>
#include <unordered_map>

#include "bindings/convert_arrays.hpp"
#include "bindings/convert_scalars.hpp"
#include "bindings/convert_tables.hpp"
#include "bindings/errors.hpp"
#include "core/memory.hpp"

namespace gorvu::py {

namespace {

// Keyed by the address of the name, not by its text: a lookup must use the very pointer that was
// interned.
std::unordered_map<const char*, ProcessRef>& interned_names() {
  static std::unordered_map<const char*, ProcessRef> names;
  return names;
}

std::size_t parameter_count(const FunctionRow& row) {
  std::size_t count = 0;
  while (count < kMaxParameters && row.parameters[count].name != nullptr) ++count;
  return count;
}

}  // namespace

void intern_parameter_names(std::span<const FunctionRow> rows) {
  for (const FunctionRow& row : rows) {
    for (std::size_t p = 0; p < parameter_count(row); ++p) {
      const char* name = row.parameters[p].name;
      // The first sight of a pointer creates an empty slot; a pointer seen before keeps its
      // string, so a second run over the same rows adds nothing.
      ProcessRef& slot = interned_names()[name];
      if (slot.get() == nullptr) slot.reset(check(PyUnicode_InternFromString(name)).release());
    }
  }
}

// Positional and keyword arguments are matched parameter by parameter; the checks run in this
// order, so the first problem in parameter order is the one reported, and a surplus keyword is
// reported before a surplus positional argument. The caller's keyword dict is not modified.
Arguments::Arguments(const FunctionRow& row, PyObject* args, PyObject* kwargs) : row_(row) {
  const std::string function = row.message_name;
  const Py_ssize_t given = PyTuple_GET_SIZE(args);
  PyRef keywords;
  // Matched keywords are deleted from this copy below, so whatever is left after the loop is
  // surplus.
  if (kwargs != nullptr) keywords = check(PyDict_Copy(kwargs), OnFailure::BuildFailed);

  Py_ssize_t used = 0;
  const std::size_t count = parameter_count(row);
  for (std::size_t position = 0; position < count; ++position) {
    const Parameter& parameter = row.parameters[position];
    const bool has_positional = static_cast<Py_ssize_t>(position) < given;
    PyRef value;
    if (keywords) {
      PyObject* key = interned_names().at(parameter.name).get();
      value = PyRef::borrow(PyDict_GetItemWithError(keywords.get(), key));
      if (!value && PyErr_Occurred()) throw PythonError{};
      if (value) {
        if (has_positional) {
          raise(PyExc_TypeError, function + " got multiple values for argument: " + parameter.name);
        }
        check(PyDict_DelItem(keywords.get(), key));
      }
    }
    if (!value && has_positional) {
      value = PyRef::borrow(PyTuple_GET_ITEM(args, static_cast<Py_ssize_t>(position)));
      ++used;
    }
    if (!value && parameter.required) {
      raise(PyExc_TypeError, function + " missing required positional argument: " + parameter.name);
    }
    values_[position] = std::move(value);
  }

  if (keywords && PyDict_Size(keywords.get()) > 0) {
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* ignored = nullptr;
    PyDict_Next(keywords.get(), &position, &key, &ignored);
    PyRef text = check(PyObject_Str(key));
    raise(PyExc_TypeError,
          function + " got an unexpected keyword argument: " + utf8_of_str(text.get()));
  }
  // Each parameter with a positional value has either taken it or raised by now, so used falls
  // short only when there are more values than parameters: with two parameters and three values,
  // used is 2 and given is 3.
  if (used < given) {
    raise(PyExc_TypeError, function + " takes at most " + std::to_string(used) +
                               " positional argument" + (used == 1 ? "" : "s") + " (" +
                               std::to_string(given) + " given)");
  }
}

PyObject* call(const FunctionRow& row, PyObject* args, PyObject* kwargs) noexcept {
  try {
    prepare_thread();  // before the call's first exception, and before its large allocations
    if (row.lock == Lock::Release) {
      Call<Lock::Release> arguments(row, args, kwargs);
      return row.released_body(arguments).release();
    }
    Call<Lock::ReleaseWhenLarge> arguments(row, args, kwargs);
    return row.sized_body(arguments).release();
  } catch (...) {
    // failed_call takes no argument, so it has to run inside this handler, while the exception is
    // still the current one.
    return failed_call();
  }
}

template <typename Convert>
auto Arguments::convert(std::size_t position, Convert convert) {
  // Only a PythonError gains the parameter's name here; other exceptions pass on to the handler in
  // call.
  try {
    return convert(values_[position].get());
  } catch (const PythonError&) {
    rethrow_conversion_error(row_.parameters[position].name);
  }
}

std::uint64_t Arguments::size(std::size_t position) { return convert(position, to_size); }

double Arguments::real(std::size_t position) { return convert(position, to_double); }

ComplexMatrix Arguments::complex_matrix(std::size_t position) {
  return convert(position, [this](PyObject* object) { return to_complex_matrix(object, flags_); });
}

Basis Arguments::basis(std::size_t position) {
  return convert(position, [this](PyObject* object) { return to_basis(object, flags_); });
}

CommutationTable Arguments::commutation_table(std::size_t position) {
  return convert(position, to_commutation_table);
}

CoefficientTable Arguments::coefficient_table(std::size_t position) {
  return convert(position, to_coefficient_table);
}

}  // namespace gorvu::py
