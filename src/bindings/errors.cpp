/*
 * Carries failures across the border between C++ and the interpreter. Helpers such as check and
 * raise turn a failed API call into a C++ exception, so that destructors release references while
 * the stack unwinds. At the border, failed_call rethrows the current exception, sorts it by type
 * and leaves a matching Python exception pending. PythonError means that exception is already set,
 * while internal failures are first reported on stderr and then raised as a class of their own. An
 * internal failure that comes back through Python code is recognised by rethrow_conversion_error
 * and resumed as a C++ exception.
 */
#include "bindings/errors.hpp"

#include <cstring>
#include <new>
#include <source_location>
#include <stdexcept>

#include "core/failure.hpp"
#include "core/memory.hpp"

namespace gorvu::py {

namespace {

constexpr const char* kResumedWithoutText = "internal failure resumed from Python code";

// The interpreter could not create an object that the module builds.
struct BuildFailed : std::exception {
  const char* what() const noexcept override { return "Python API call failed"; }
};

struct FetchedError {
  PyRef type;
  PyRef value;
  PyRef traceback;
};

// Takes the pending exception out of the interpreter, which leaves none set. All three fields are
// null if nothing was pending.
FetchedError fetch_error() {
  FetchedError error;
#if PY_VERSION_HEX >= 0x030C0000
  error.value = PyRef::steal(PyErr_GetRaisedException());
  if (error.value) {
    error.type = PyRef::borrow(reinterpret_cast<PyObject*>(Py_TYPE(error.value.get())));
    error.traceback = PyRef::steal(PyException_GetTraceback(error.value.get()));
  }
#else
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  // Before 3.12 the value may still be a bare message or null; normalising makes it an instance of
  // the type, as the newer branch gets it.
  PyErr_NormalizeException(&type, &value, &traceback);
  error.type = PyRef::steal(type);
  error.value = PyRef::steal(value);
  error.traceback = PyRef::steal(traceback);
#endif
  return error;
}

void restore_error(FetchedError error) {
#if PY_VERSION_HEX >= 0x030C0000
  // The exception object carries its type and traceback, so the other two references are simply
  // dropped.
  PyErr_SetRaisedException(error.value.release());
#else
  PyErr_Restore(error.type.release(), error.value.release(), error.traceback.release());
#endif
}

// The class is created once, on first need, and kept for the life of the process.
PyObject* internal_failure_class() noexcept {
  static ProcessRef cls;
  if (cls.get() == nullptr) {
    // Deriving from BaseException keeps an ordinary "except Exception" from swallowing an internal
    // failure. If creation fails, the slot stays null with the interpreter's error pending, and
    // the next call tries again.
    cls.reset(PyErr_NewException("native_runtime.InternalFailureException", PyExc_BaseException,
                                 nullptr));
  }
  return cls.get();
}

std::string repr_text(PyObject* object) {
  if (object == nullptr) return "None";
  PyRef repr = PyRef::steal(PyObject_Repr(object));
  if (!repr) {
    // A failing __repr__ must not replace the error being described, so its own exception is
    // dropped.
    PyErr_Clear();
    return "<unrepresentable>";
  }
  return utf8_of_str(repr.get());
}

// "(type, value, traceback)" of the pending error, each as its repr(); clears the error.
std::string describe_pending_error() {
  FetchedError error = fetch_error();
  std::string text = "(";
  text += repr_text(error.type.get());
  text += ", ";
  text += repr_text(error.value.get());
  text += ", ";
  text += repr_text(error.traceback.get());
  text += ")";
  return text;
}

// The source path relative to the project, as a reader of the report would look it up.
const char* source_path(const char* file) {
  const char* relative = std::strstr(file, "/src/");
  // Skips the leading slash of the first match: "/build/src/bindings/errors.cpp" becomes
  // "src/bindings/errors.cpp". A path without "/src/" is kept whole.
  return relative != nullptr ? relative + 1 : file;
}

void raise_internal_failure(const std::string& message, const std::source_location& where) {
  PySys_FormatStderr("gorvu: internal failure at %s:%u: %s\n", source_path(where.file_name()),
                     static_cast<unsigned>(where.line()), message.c_str());
  PyErr_Clear();
  PyObject* cls = internal_failure_class();
  if (cls == nullptr) return;  // the interpreter's own error from creating the class stands
  // The message may hold bytes that are not UTF-8; "replace" substitutes them instead of failing
  // and losing the report.
  PyRef text = PyRef::steal(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (!text) return;
  PyErr_SetObject(cls, text.get());
}

[[noreturn]] void resume_internal_failure(FetchedError error) {
  std::string message = kResumedWithoutText;
  if (error.value && PyUnicode_Check(error.value.get())) {
    message = utf8_of_str(error.value.get());
  } else if (error.value) {
    PyRef text = PyRef::steal(PyObject_Str(error.value.get()));
    if (text) message = utf8_of_str(text.get());
    // If str() failed, the default message stays and its exception is dropped before the original
    // one is restored.
    PyErr_Clear();
  }
  PySys_WriteStderr("gorvu: resuming an internal failure fetched from Python code\n");
  PySys_WriteStderr("Python stack trace below:\n");
  restore_error(std::move(error));
  // Prints the original traceback and clears the exception, so nothing is pending when the C++
  // exception starts to unwind.
  PyErr_PrintEx(0);
  throw InternalFailure(message);
}

// The interpreter's own MemoryError carries no text; say what the process holds instead.
void give_memory_error_a_text() {
  FetchedError error = fetch_error();
  PyRef text = error.value ? PyRef::steal(PyObject_Str(error.value.get())) : PyRef{};
  // A MemoryError that already has a text, such as one raised by Python code, is put back
  // unchanged.
  if (text && PyUnicode_GetLength(text.get()) > 0) {
    restore_error(std::move(error));
    return;
  }
  PyErr_Clear();
  PyErr_SetString(PyExc_MemoryError, out_of_memory_message().c_str());
}

void translate_current_failure() {
  try {
    // Rethrows the exception being handled, so this function may run only inside a catch block.
    // The first matching handler wins, which is why std::exception, the base of BuildFailed and of
    // the standard types above it, comes near the end.
    throw;
  } catch (const PythonError&) {
    // already pending
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) give_memory_error_a_text();
  } catch (const BuildFailed&) {
    // Running out of memory while building a result is still a MemoryError; any other cause is
    // printed and replaced by an internal failure.
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) {
      give_memory_error_a_text();
      return;
    }
    PyErr_Print();
    raise_internal_failure("Python API call failed", std::source_location::current());
  } catch (const InternalFailure& failure) {
    raise_internal_failure(failure.what(), failure.where());
  } catch (const InvalidArgument& invalid) {
    PyErr_SetString(PyExc_ValueError, invalid.what());
  } catch (const OutOfMemory& failure) {
    PyErr_SetString(PyExc_MemoryError, failure.what());
  } catch (const std::bad_alloc&) {
    PyErr_SetString(PyExc_MemoryError, out_of_memory_message().c_str());
  } catch (const std::length_error& failure) {
    // A container asked to grow past its maximum size counts as a lack of memory, not as an
    // internal failure.
    PyErr_SetString(PyExc_MemoryError, (std::string("cannot allocate: ") + failure.what()).c_str());
  } catch (const std::exception& failure) {
    raise_internal_failure(failure.what(), std::source_location::current());
  } catch (...) {
    raise_internal_failure("unknown internal failure", std::source_location::current());
  }
}

}  // namespace

std::string utf8_of_str(PyObject* object) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(object, &size);
  if (text == nullptr) {
    // Text with lone surrogates has no UTF-8 form. The result is then empty and no exception is
    // left, so callers can't tell it from an empty str.
    PyErr_Clear();
    return {};
  }
  return std::string(text, static_cast<std::size_t>(size));
}

bool has_attribute(PyObject* object, const char* name) {
  PyRef attribute = PyRef::steal(PyObject_GetAttrString(object, name));
  if (attribute) return true;
  // Only AttributeError means the attribute is absent. Another exception, for example from a
  // property's code, is passed on.
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PythonError{};
  PyErr_Clear();
  return false;
}

PyRef check(PyObject* result, OnFailure on_failure) {
  // Takes over the reference, so the argument must be a new one, not a borrowed one.
  if (result != nullptr) return PyRef::steal(result);
  if (on_failure == OnFailure::BuildFailed) throw BuildFailed{};
  throw PythonError{};
}

void check(int status, OnFailure on_failure) {
  if (status >= 0) return;
  if (on_failure == OnFailure::BuildFailed) throw BuildFailed{};
  throw PythonError{};
}

void check(int status, const char* text) {
  // The pending Python error is folded into the message and cleared, giving for example "Failed to
  // set_item on dict: (type, value, traceback)".
  if (status < 0) fail(std::string(text) + ": " + describe_pending_error());
}

void raise(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw PythonError{};
}

void rethrow_conversion_error(const char* name) {
  FetchedError error = fetch_error();
  PyObject* failure_class = internal_failure_class();
  if (failure_class != nullptr && error.type &&
      PyErr_GivenExceptionMatches(error.type.get(), failure_class)) {
    resume_internal_failure(std::move(error));
  }
  // Only an exact TypeError gets the argument's name in front, as in "argument 'table': 'str'
  // object cannot be converted to 'PyDict'". Subclasses and other types, such as ValueError, are
  // restored untouched.
  if (error.type.get() == PyExc_TypeError) {
    std::string text;
    if (error.value) {
      PyRef str = PyRef::steal(PyObject_Str(error.value.get()));
      if (str) text = utf8_of_str(str.get());
      PyErr_Clear();
    }
    raise(PyExc_TypeError, std::string("argument '") + name + "': " + text);
  }
  restore_error(std::move(error));
  throw PythonError{};
}

PyObject* failed_call() noexcept {
  try {
    translate_current_failure();
  } catch (...) {
    // The translation builds strings and may itself throw. No C++ exception may leave this
    // noexcept function, so a plain MemoryError is set instead.
    PyErr_NoMemory();
  }
  return nullptr;
}

}  // namespace gorvu::py
