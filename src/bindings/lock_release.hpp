#pragma once

#include <chrono>
#include <memory>

#include "bindings/errors.hpp"
#include "bindings/python.hpp"

namespace gorvu::py {

// Releases the interpreter lock for the lifetime of the object, so that other Python threads run
// while a routine computes. Nothing that touches a Python object may happen in between.
class LockRelease {
 public:
  LockRelease();

  // Runs pending signal handlers, so that Ctrl-C interrupts a long routine: throws PythonError
  // (KeyboardInterrupt pending) when one raised. Only the main thread receives signals, and the
  // lock is taken for a moment at most every few milliseconds, so polling often costs nothing.
  void check_signals();

 private:
  struct TakeBack {
    void operator()(PyThreadState* state) const { PyEval_RestoreThread(state); }
  };
  std::unique_ptr<PyThreadState, TakeBack> state_;  // held while the lock is released
  bool main_thread_;
  std::chrono::steady_clock::time_point last_check_{};
};

// For long loops that convert Python objects and so hold the lock: every so many items, pending
// signal handlers run (a Ctrl-C ends the conversion with KeyboardInterrupt) and, where
// `lets_threads_run`, the lock is let go for a moment so that other Python threads run.
class Breather {
 public:
  explicit Breather(bool lets_threads_run) : lets_threads_run_(lets_threads_run) {}

  void step() {
    if (++count_ < kInterval) return;
    count_ = 0;
    if (lets_threads_run_) {
      Py_BEGIN_ALLOW_THREADS;
      Py_END_ALLOW_THREADS;
    }
    if (PyErr_CheckSignals() < 0) throw PythonError{};
  }

 private:
  static constexpr unsigned kInterval = 1u << 15;  // a few milliseconds of conversion
  bool lets_threads_run_;
  unsigned count_ = 0;
};

}  // namespace gorvu::py
