/*
 * Converts coefficient tables between Python dicts and the native table types. On the way in,
 * dict_to_table first tries a strict walk over exact built-in types and, at the first item that
 * does not fit, drops its partial result and starts again with general conversions over a
 * snapshot. On the way out, from_table builds key and value tuples whose index objects are shared
 * through IndexObjects. Errors caused by the caller's data stay pending Python exceptions, while
 * failures to build result objects end the call as native failures.
 */
#include "lib/tables.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "common/failure.hpp"
#include "lib/errors.hpp"
#include "lib/scalars.hpp"

namespace gorvu::py {

namespace {

template <std::size_t N>
void require_tuple(PyObject* object) {
  // Subclasses of tuple, named tuples among them, pass this check; the exact walk refuses them and
  // leaves them to this path.
  if (!PyTuple_Check(object)) raise_wrong_kind(object, "PyTuple");
  const Py_ssize_t length = PyTuple_GET_SIZE(object);
  if (length != static_cast<Py_ssize_t>(N)) {
    const std::string message = "Expected tuple of length " + std::to_string(N) +
                                ", but got tuple of length " + std::to_string(length) + ".";
    PyErr_SetString(PyExc_ValueError, message.c_str());
    throw PythonError{};
  }
}

// The items of a tuple of exactly N entries, each converted as an index.
template <std::size_t N>
std::array<std::uint64_t, N> index_tuple(PyObject* object) {
  // The length is checked before any item is converted, so a tuple of the wrong size raises
  // ValueError even if its items are bad too.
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
  // A bool is a subclass of int and is refused here, so a key such as (True, 0) takes the general
  // path.
  if (!PyLong_CheckExact(object)) return false;
#if PY_VERSION_HEX >= 0x030C0000
  // A compact int is read straight from the object and cannot fail, which avoids the error check
  // that the call below needs.
  if (PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(object))) {
    const Py_ssize_t value = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(object));
    if (value < 0) return false;
    index = static_cast<std::uint64_t>(value);
    return true;
  }
#endif
  const unsigned long long value = PyLong_AsUnsignedLongLong(object);
  // The all-ones result is also the valid value 18446744073709551615, so only a pending exception
  // proves failure. It is cleared because the general conversion that follows must start without
  // one.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  index = value;
  return true;
}

template <std::size_t N>
bool exact_index_tuple(PyObject* object, std::array<std::uint64_t, N>& indices) {
  // On false, `indices` may be partly overwritten, so callers must not read it then.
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
  // Ints are not accepted: a table with the value (2, 1) instead of (2, 1.0) is converted
  // correctly, but by the general path.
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
    // This table lives in its own scope, so entries gathered before a misfit are thrown away and
    // cannot mix with those of the second walk.
    Table table;
    table.reserve(static_cast<std::size_t>(PyDict_Size(object)));
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    bool exact = true;
    while (exact && PyDict_Next(object, &position, &key, &value)) {
      exact = convert_exact(key, value, table);
    }
    if (exact) return table;
  }
  std::vector<std::pair<PyRef, PyRef>> items;
  items.reserve(static_cast<std::size_t>(PyDict_Size(object)));
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(object, &position, &key, &value)) {
    // The pairs from PyDict_Next are borrowed from the dict. Strong references keep them alive
    // even if a later conversion removes them from it.
    items.emplace_back(PyRef::borrow(key), PyRef::borrow(value));
  }
  Table table;
  table.reserve(items.size());
  for (const auto& [item_key, item_value] : items) {
    auto [converted_key, converted_value] = convert_item(item_key.get(), item_value.get());
    // Keys that differ in Python can convert to the same indices, for instance through __index__,
    // so the later item replaces the earlier one; append_unique would break its promise here.
    table.insert_or_assign(converted_key, converted_value);
  }
  return table;
}

// The int objects of the indices of one result, made once each: a table repeats its indices in
// many keys and values.
class IndexObjects {
 public:
  PyRef get(std::uint64_t index) {
    // Large indices get a fresh object each time. The vector is as long as the largest cached
    // index plus one, so without this bound a single huge index would demand a huge vector.
    if (index >= kCached) return created(PyLong_FromUnsignedLongLong(index));
    if (index >= objects_.size()) objects_.resize(index + 1);
    if (!objects_[index]) objects_[index] = created(PyLong_FromUnsignedLongLong(index));
    // Hands out a further reference and keeps the cached one, so the caller may give its reference
    // away to a tuple.
    return PyRef::borrow(objects_[index].get());
  }

 private:
  static constexpr std::uint64_t kCached = 1 << 20;
  std::vector<PyRef> objects_;
};

PyRef complex_object(Complex value) {
  return created(PyComplex_FromDoubles(value.real(), value.imag()));
}

template <std::size_t N>
PyRef tuple_of(std::array<PyRef, N> items) {
  PyRef tuple = created(PyTuple_New(N));
  for (std::size_t i = 0; i < N; ++i) {
    // PyTuple_SET_ITEM takes over the reference, hence release(); leaving ownership in `items`
    // would drop each object twice.
    PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), items[i].release());
  }
  return tuple;
}

void store(PyObject* dict, const PyRef& key, const PyRef& value) {
  // Unlike a tuple slot, PyDict_SetItem takes references of its own, so the caller's key and value
  // are still released normally.
  if (PyDict_SetItem(dict, key.get(), value.get()) < 0) {
    fail("Failed to set_item on dict: " + describe_pending_error());
  }
}

}  // namespace

CommutationTable to_commutation_table(PyObject* object) {
  const auto exact = [](PyObject* key, PyObject* value, CommutationTable& table) {
    std::array<std::uint64_t, 2> pair{};
    std::array<std::uint64_t, 1> k{};
    Complex f;
    // All checks come before the append, so a refused item leaves no trace in the table. Example:
    // {(0, 1): (2, 1j)} gives pair 0, 1 with k = 2 and f = 1j.
    if (!exact_index_tuple(key, pair) || !PyTuple_CheckExact(value) ||
        PyTuple_GET_SIZE(value) != 2 || !exact_index(PyTuple_GET_ITEM(value, 0), k[0]) ||
        !exact_complex(PyTuple_GET_ITEM(value, 1), f)) {
      return false;
    }
    // distinct keys of exact ints are distinct index pairs
    table.append_unique(IndexPair{pair[0], pair[1]}, CommutationEntry{k[0], f});
    return true;
  };
  // The key is converted completely before the value is looked at, so a bad key is the error
  // reported when both are bad.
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
    // The value is a bare number here, not a tuple: {(0, 1, 2): 0.5} becomes the triple 0, 1, 2
    // with 0.5 + 0i.
    if (!exact_index_tuple(key, triple) || !exact_complex(value, t)) return false;
    table.append_unique(IndexTriple{triple[0], triple[1], triple[2]}, t);
    return true;
  };
  return dict_to_table<CoefficientTable>(object, exact, [](PyObject* key, PyObject* value) {
    const auto [i, j, k] = index_tuple<3>(key);
    return std::pair{IndexTriple{i, j, k}, to_complex(value)};
  });
}

PyRef from_table(const CommutationTable& table) {
  PyRef dict = created(PyDict_New());
  IndexObjects index;
  // Items are stored in table order, and since a Python dict keeps insertion order, the caller
  // iterates in that order too.
  for (const auto& [pair, entry] : table) {
    PyRef key = tuple_of<2>({index.get(pair.i), index.get(pair.j)});
    PyRef value = tuple_of<2>({index.get(entry.k), complex_object(entry.f)});
    store(dict.get(), key, value);
  }
  return dict;
}

PyRef from_table(const CoefficientTable& table) {
  PyRef dict = created(PyDict_New());
  IndexObjects index;
  for (const auto& [triple, value] : table) {
    PyRef key = tuple_of<3>({index.get(triple.i), index.get(triple.j), index.get(triple.k)});
    // The temporary complex object lives until the end of this statement, long enough for the dict
    // to take its own reference.
    store(dict.get(), key, complex_object(value));
  }
  return dict;
}

}  // namespace gorvu::py
