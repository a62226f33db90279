#pragma once

#include <chrono>
#include <memory>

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
  std::chrono::steady_clock::time_point last_check_;
};

}  // namespace gorvu::py
