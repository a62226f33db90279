#include "bindings/lock_release.hpp"

#include "bindings/errors.hpp"

namespace gorvu::py {

namespace {

constexpr auto kCheckInterval = std::chrono::milliseconds(20);

// Whether the calling thread (holding the lock) is the main thread, the one that runs signal
// handlers. Worked out under the lock, not in a guarded static: the import may let another thread
// run, which would then wait on the guard while holding the lock.
bool on_main_thread() {
  static bool known = false;
  static unsigned long main_ident = 0;
  if (!known) {
    // Python code runs here, and raises a Ctrl-C pressed while the arguments were converted: that
    // ends the call, as it should, and the question is asked again by the next call.
    PyRef threading = check(PyImport_ImportModule("threading"));
    PyRef main = check(PyObject_CallMethod(threading.get(), "main_thread", nullptr));
    PyRef ident = check(PyObject_GetAttrString(main.get(), "ident"));
    const unsigned long value = PyLong_AsUnsignedLong(ident.get());
    if (value == static_cast<unsigned long>(-1) && PyErr_Occurred()) throw PythonError{};
    main_ident = value;
    known = true;
  }
  return PyThread_get_thread_ident() == main_ident;
}

}  // namespace

// The first poll checks at once: a Ctrl-C pressed while the arguments were converted is heard then.
LockRelease::LockRelease() : main_thread_(on_main_thread()) { state_.reset(PyEval_SaveThread()); }

void LockRelease::check_signals() {
  if (!main_thread_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_check_ < kCheckInterval) return;
  last_check_ = now;
  PyEval_RestoreThread(state_.release());
  const int status = PyErr_CheckSignals();
  state_.reset(PyEval_SaveThread());
  if (status < 0) throw PythonError{};
}

}  // namespace gorvu::py
