#pragma once

#include <vector>

#include "bindings/py_ref.hpp"

namespace gorvu::py {

// Input arrays are read-only while a call converts its arguments, so that Python code run by a
// later conversion (an __index__, an iterator) sees the arrays converted so far as read-only. Each
// array is copied when converted; the routine works on the copies with the interpreter lock
// released, so the flags are given back before it starts.
//
// Several calls, in several threads, may hold the same array at once. A process-wide count per
// array (kept under the interpreter lock) clears the flag for the first holder and restores it
// when the last one lets go, so that no interleaving can leave an array read-only, or make one
// that the caller had made read-only writeable.
class WriteableFlags {
 public:
  WriteableFlags() = default;
  WriteableFlags(const WriteableFlags&) = delete;
  WriteableFlags& operator=(const WriteableFlags&) = delete;
  ~WriteableFlags() { restore(); }

  void clear_for_call(PyObject* array);
  // Lets go of every array this call holds; the interpreter lock must be held.
  void restore() noexcept;

 private:
  std::vector<PyRef> held_;
};

}  // namespace gorvu::py
