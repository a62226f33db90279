#include "bindings/writeable_flags.hpp"

#include <unordered_map>

#include "bindings/numpy_api.hpp"

namespace gorvu::py {

namespace {

// Arrays whose flag this module cleared, with the number of calls holding each. The pointers are
// kept alive by those calls' references.
std::unordered_map<PyObject*, std::size_t>& holders() {
  static std::unordered_map<PyObject*, std::size_t> counts;
  return counts;
}

}  // namespace

void WriteableFlags::clear_for_call(PyObject* object) {
  auto& counts = holders();
  if (auto found = counts.find(object); found != counts.end()) {
    ++found->second;
  } else {
    auto* array = reinterpret_cast<PyArrayObject*>(object);
    if ((PyArray_FLAGS(array) & NPY_ARRAY_WRITEABLE) == 0) return;  // the caller's own choice
    PyArray_CLEARFLAGS(array, NPY_ARRAY_WRITEABLE);
    counts.emplace(object, 1);
  }
  held_.push_back(PyRef::borrow(object));
}

void WriteableFlags::restore() noexcept {
  auto& counts = holders();
  for (const PyRef& array : held_) {
    const auto found = counts.find(array.get());
    if (--found->second == 0) {
      counts.erase(found);
      PyArray_ENABLEFLAGS(reinterpret_cast<PyArrayObject*>(array.get()), NPY_ARRAY_WRITEABLE);
    }
  }
  held_.clear();
}

}  // namespace gorvu::py
