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
  require_tuple<N>(object);
  std::array<std::uint64_t, N> indices{};
  for (std::size_t i = 0; i < N; ++i) {
    indices[i] = to_size(PyTuple_GET_ITEM(object, static_cast<Py_ssize_t>(i)));
  }
  return indices;
}

// Walks the dict in its own order over a snapshot of its items, so that Python code run by the
// conversions (an __index__, a __complex__) cannot change what is being walked.
template <typename Table, typename ConvertItem>
Table dict_to_table(PyObject* object, ConvertItem convert_item) {
  if (!PyDict_Check(object)) raise_wrong_kind(object, "PyDict");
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
  for (const auto& [item_key, item_value] : items) {
    auto [converted_key, converted_value] = convert_item(item_key.get(), item_value.get());
    table.insert_or_assign(converted_key, converted_value);
  }
  return table;
}

PyRef index_object(std::uint64_t index) { return created(PyLong_FromUnsignedLongLong(index)); }

PyRef complex_object(Complex value) {
  return created(PyComplex_FromDoubles(value.real(), value.imag()));
}

template <std::size_t N>
PyRef tuple_of(std::array<PyRef, N> items) {
  PyRef tuple = created(PyTuple_New(N));
  for (std::size_t i = 0; i < N; ++i) {
    PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), items[i].release());
  }
  return tuple;
}

void store(PyObject* dict, const PyRef& key, const PyRef& value) {
  if (PyDict_SetItem(dict, key.get(), value.get()) < 0) {
    fail("Failed to set_item on dict: " + describe_pending_error());
  }
}

}  // namespace

CommutationTable to_commutation_table(PyObject* object) {
  return dict_to_table<CommutationTable>(object, [](PyObject* key, PyObject* value) {
    const auto [i, j] = index_tuple<2>(key);
    require_tuple<2>(value);
    const std::uint64_t k = to_size(PyTuple_GET_ITEM(value, 0));
    const Complex f = to_complex(PyTuple_GET_ITEM(value, 1));
    return std::pair{IndexPair{i, j}, CommutationEntry{k, f}};
  });
}

CoefficientTable to_coefficient_table(PyObject* object) {
  return dict_to_table<CoefficientTable>(object, [](PyObject* key, PyObject* value) {
    const auto [i, j, k] = index_tuple<3>(key);
    return std::pair{IndexTriple{i, j, k}, to_complex(value)};
  });
}

PyRef from_table(const CommutationTable& table) {
  PyRef dict = created(PyDict_New());
  for (const auto& [pair, entry] : table) {
    PyRef key = tuple_of<2>({index_object(pair.i), index_object(pair.j)});
    PyRef value = tuple_of<2>({index_object(entry.k), complex_object(entry.f)});
    store(dict.get(), key, value);
  }
  return dict;
}

PyRef from_table(const CoefficientTable& table) {
  PyRef dict = created(PyDict_New());
  for (const auto& [triple, value] : table) {
    PyRef key =
        tuple_of<3>({index_object(triple.i), index_object(triple.j), index_object(triple.k)});
    store(dict.get(), key, complex_object(value));
  }
  return dict;
}

}  // namespace gorvu::py
