#pragma once

#include <chrono>

#include "bindings/python.hpp"

namespace gorvu::py {

// Releases the interpreter lock for the lifetime of the object, so that other Python threads run
// while a routine computes. Nothing that touches a Python object may happen in between.
class LockRelease {
 public:
  LockRelease();
  ~LockRelease();
  LockRelease(const LockRelease&) = delete;
  LockRelease& operator=(const LockRelease&) = delete;

  // Runs pending signal handlers, so that Ctrl-C interrupts a long routine: throws PythonError
  // (KeyboardInterrupt pending) when one raised. Only the main thread receives signals, and the
  // lock is taken for a moment at most every few milliseconds, so polling often costs nothing.
  void check_signals();

 private:
  PyThreadState* state_;
  bool main_thread_;
  std::chrono::steady_clock::time_point last_check_;
};

}  // namespace gorvu::py
