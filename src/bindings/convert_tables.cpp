#include "bindings/convert_tables.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "bindings/convert_scalars.hpp"
#include "bindings/errors.hpp"
#include "bindings/lock_release.hpp"

namespace gorvu::py {

namespace {

template <std::size_t N>
void require_tuple(PyObject* object) {
  if (!PyTuple_Check(object)) raise_wrong_kind(object, "PyTuple");
  const Py_ssize_t length = PyTuple_GET_SIZE(object);
  if (length != static_cast<Py_ssize_t>(N)) {
    raise(PyExc_ValueError, "Expected tuple of length " + std::to_string(N) +
                                ", but got tuple of length " + std::to_string(length) + ".");
  }
}

// The items of a tuple of exactly N entries, each converted as an index.
template <std::size_t N>
std::array<std::uint64_t, N> index_tuple(PyObject* object) {
  require_tuple<N>(object);
  std::array<std::uint64_t, N> indices{};
  for (std::size_t i = 0; i < N; ++i) {
    indices[i] = to_size(PyTuple_GET_ITEM(object, static_cast<Py_ssize_t>(i)));
  }
  return indices;
}

// Exact ints convert without running Python code; anything else (a negative or huge int
// included) is left to the general conversion, which raises the proper error.
bool exact_index(PyObject* object, std::uint64_t& index) {
  if (!PyLong_CheckExact(object)) return false;
#if PY_VERSION_HEX >= 0x030C0000
  if (PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(object))) {
    const Py_ssize_t value = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(object));
    if (value < 0) return false;
    index = static_cast<std::uint64_t>(value);
    return true;
  }
#endif
  const unsigned long long value = PyLong_AsUnsignedLongLong(object);
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  index = value;
  return true;
}

template <std::size_t N>
bool exact_index_tuple(PyObject* object, std::array<std::uint64_t, N>& indices) {
  if (!PyTuple_CheckExact(object) || PyTuple_GET_SIZE(object) != static_cast<Py_ssize_t>(N)) {
    return false;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (!exact_index(PyTuple_GET_ITEM(object, static_cast<Py_ssize_t>(i)), indices[i])) {
      return false;
    }
  }
  return true;
}

bool exact_complex(PyObject* object, Complex& value) {
  if (PyComplex_CheckExact(object)) {
    const Py_complex parts = reinterpret_cast<PyComplexObject*>(object)->cval;
    value = {parts.real, parts.imag};
    return true;
  }
  if (PyFloat_CheckExact(object)) {
    value = {PyFloat_AS_DOUBLE(object), 0.0};
    return true;
  }
  return false;
}

// Walks the dict in its own order over a snapshot of its items, so that Python code run by the
// conversions (an __index__, a __complex__) cannot change what is being walked. Dicts of exact
// tuples, ints and complex numbers, the tables this module returns, take a direct walk in which no
// Python code runs.
template <typename Table, typename ConvertExact, typename ConvertItem>
Table dict_to_table(PyObject* object, ConvertExact convert_exact, ConvertItem convert_item) {
  if (!PyDict_Check(object)) raise_wrong_kind(object, "PyDict");
  {
    Table table;
    table.reserve(static_cast<std::size_t>(PyDict_Size(object)));
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    bool exact = true;
    // the walk is over the caller's dict itself: no other thread may run in between
    Breather breather(false);
    while (exact && PyDict_Next(object, &position, &key, &value)) {
      exact = convert_exact(key, value, table);
      breather.step();
    }
    if (exact) return table;
  }
  std::vector<std::pair<PyRef, PyRef>> items;
  items.reserve(static_cast<std::size_t>(PyDict_Size(object)));
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(object, &position, &key, &value)) {
    items.emplace_back(PyRef::borrow(key), PyRef::borrow(value));
  }
  Table table;
  table.reserve(items.size());
  Breather breather(false);  // the conversions run Python code, and so other threads, anyway
  for (const auto& [item_key, item_value] : items) {
    breather.step();
    auto [converted_key, converted_value] = convert_item(item_key.get(), item_value.get());
    table.insert_or_assign(converted_key, converted_value);
  }
  return table;
}

// The int objects of the indices of one result, made once each: a table repeats its indices in
// many keys and values.
class IndexObjects {
 public:
  PyRef get(std::uint64_t index) {
    if (index >= kCached) return make(index);
    if (index >= objects_.size()) objects_.resize(index + 1);
    if (!objects_[index]) objects_[index] = make(index);
    return PyRef::borrow(objects_[index].get());
  }

 private:
  static PyRef make(std::uint64_t index) {
    return check(PyLong_FromUnsignedLongLong(index), OnFailure::BuildFailed);
  }
  static constexpr std::uint64_t kCached = 1 << 20;
  std::vector<PyRef> objects_;
};

PyRef complex_object(Complex value) {
  return check(PyComplex_FromDoubles(value.real(), value.imag()), OnFailure::BuildFailed);
}

template <std::size_t N>
PyRef tuple_of(std::array<PyRef, N> items) {
  PyRef tuple = check(PyTuple_New(N), OnFailure::BuildFailed);
  for (std::size_t i = 0; i < N; ++i) {
    PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), items[i].release());
  }
  return tuple;
}

// A dict sized for `count` items, filled with the collector paused: a table of millions of
// entries creates millions of tuples, and collections on the way would traverse the growing dict
// over and over. The tuples hold only ints and complex numbers and can form no cycle.
class DictBuilder {
 public:
  explicit DictBuilder(std::size_t count)
#if PY_VERSION_HEX < 0x030E0000
      : dict_(check(_PyDict_NewPresized(static_cast<Py_ssize_t>(count)), OnFailure::BuildFailed)),
#else
      : dict_(check(PyDict_New(), OnFailure::BuildFailed)),
#endif
        collector_was_enabled_(PyGC_Disable() == 1) {
    (void)count;
  }
  ~DictBuilder() {
    if (collector_was_enabled_) PyGC_Enable();
  }
  DictBuilder(const DictBuilder&) = delete;
  DictBuilder& operator=(const DictBuilder&) = delete;

  // The dict is the call's own until it is returned: other threads may run in between.
  void store(const PyRef& key, const PyRef& value) {
    check(PyDict_SetItem(dict_.get(), key.get(), value.get()), "Failed to set_item on dict");
    breather_.step();
  }
  PyRef take() { return std::move(dict_); }

 private:
  PyRef dict_;
  bool collector_was_enabled_;
  Breather breather_{true};
};

}  // namespace

CommutationTable to_commutation_table(PyObject* object) {
  const auto exact = [](PyObject* key, PyObject* value, CommutationTable& table) {
    std::array<std::uint64_t, 2> pair{};
    std::uint64_t k = 0;
    Complex f;
    if (!exact_index_tuple(key, pair) || !PyTuple_CheckExact(value) ||
        PyTuple_GET_SIZE(value) != 2 || !exact_index(PyTuple_GET_ITEM(value, 0), k) ||
        !exact_complex(PyTuple_GET_ITEM(value, 1), f)) {
      return false;
    }
    // distinct keys of exact ints are distinct index pairs
    table.append_unique(IndexPair{pair[0], pair[1]}, CommutationEntry{k, f});
    return true;
  };
  return dict_to_table<CommutationTable>(object, exact, [](PyObject* key, PyObject* value) {
    const auto [i, j] = index_tuple<2>(key);
    require_tuple<2>(value);
    const std::uint64_t k = to_size(PyTuple_GET_ITEM(value, 0));
    const Complex f = to_complex(PyTuple_GET_ITEM(value, 1));
    return std::pair{IndexPair{i, j}, CommutationEntry{k, f}};
  });
}

CoefficientTable to_coefficient_table(PyObject* object) {
  const auto exact = [](PyObject* key, PyObject* value, CoefficientTable& table) {
    std::array<std::uint64_t, 3> triple{};
    Complex t;
    if (!exact_index_tuple(key, triple) || !exact_complex(value, t)) return false;
    table.append_unique(IndexTriple{triple[0], triple[1], triple[2]}, t);
    return true;
  };
  return dict_to_table<CoefficientTable>(object, exact, [](PyObject* key, PyObject* value) {
    const auto [i, j, k] = index_tuple<3>(key);
    return std::pair{IndexTriple{i, j, k}, to_complex(value)};
  });
}

PyRef to_dict(const CommutationTable& table) {
  DictBuilder dict(table.size());
  IndexObjects index;
  for (const auto& [pair, entry] : table) {
    PyRef key = tuple_of<2>({index.get(pair.i), index.get(pair.j)});
    PyRef value = tuple_of<2>({index.get(entry.k), complex_object(entry.f)});
    dict.store(key, value);
  }
  return dict.take();
}

PyRef to_dict(const CoefficientTable& table) {
  DictBuilder dict(table.size());
  IndexObjects index;
  for (const auto& [triple, value] : table) {
    PyRef key = tuple_of<3>({index.get(triple.i), index.get(triple.j), index.get(triple.k)});
    dict.store(key, complex_object(value));
  }
  return dict.take();
}

}  // namespace gorvu::py
