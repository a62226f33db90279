#pragma once

#include <utility>

#include "bindings/python.hpp"

namespace gorvu::py {

// Owns one strong reference (or none) and releases it when it goes out of scope.
class PyRef {
 public:
  PyRef() noexcept = default;
  static PyRef steal(PyObject* object) noexcept { return PyRef(object); }
  static PyRef borrow(PyObject* object) noexcept {
    Py_XINCREF(object);
    return PyRef(object);
  }

  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  PyRef(PyRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  PyRef& operator=(PyRef&& other) noexcept {
    if (this != &other) {
      PyObject* old = std::exchange(object_, std::exchange(other.object_, nullptr));
      Py_XDECREF(old);
    }
    return *this;
  }
  ~PyRef() { Py_XDECREF(object_); }

  PyObject* get() const noexcept { return object_; }
  PyObject* release() noexcept { return std::exchange(object_, nullptr); }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  explicit PyRef(PyObject* object) noexcept : object_(object) {}
  PyObject* object_ = nullptr;
};

// A reference kept until the process ends, for the few objects that the module creates once
// (interned names, the internal-failure class). It is never released: static destructors may run
// after the interpreter has gone.
class ProcessRef {
 public:
  void reset(PyObject* object) noexcept { object_ = object; }
  PyObject* get() const noexcept { return object_; }

 private:
  PyObject* object_ = nullptr;
};

}  // namespace gorvu::py
