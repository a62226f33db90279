/*
 * Prepares the operator sequences of the symmetric-space functions and builds the Python objects
 * they return. On the way in, a sequence is checked, copied into a fresh list and, for an
 * involution given as a callable, extended by the images of its elements. On the way out,
 * operators go through to_python in the form the caller used, and are packed into tuples or into
 * dicts whose keys come from one process-wide table. The code needs the interpreter lock
 * throughout, and a failing call throws with the Python exception pending.
 */
#include "bindings/convert_symmetric.hpp"

#include <map>
#include <optional>
#include <string>
#include <variant>

#include "bindings/convert_operators.hpp"
#include "bindings/errors.hpp"

namespace gorvu::py {

namespace {

// -x for an operator given as a str, a mapping of strings or a matrix.
PyRef negated_operator(PyObject* item) {
  // A str also counts as a term, so it has to be handled before the mapping branch, which would
  // ask it for items. For example "XY" becomes {"XY": -1}.
  if (PyUnicode_Check(item)) {
    PyRef minus_one = check(PyLong_FromLong(-1));
    PyRef dict = check(PyDict_New());
    check(PyDict_SetItem(dict.get(), item, minus_one.get()));
    return dict;
  }
  if (is_term(item)) {
    PyRef items = check(PyMapping_Items(item));
    PyRef dict = check(PyDict_New());
    for (Py_ssize_t e = 0; e < PyList_GET_SIZE(items.get()); ++e) {
      PyObject* pair = PyList_GET_ITEM(items.get(), e);
      // A mapping class may return anything from its items(), and the unchecked tuple macros below
      // are valid only on a real pair.
      if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) {
        raise(PyExc_TypeError, "algebra must map strings to numbers");
      }
      PyRef value = check(PyNumber_Negative(PyTuple_GET_ITEM(pair, 1)));
      check(PyDict_SetItem(dict.get(), PyTuple_GET_ITEM(pair, 0), value.get()));
    }
    return dict;
  }
  // A matrix is negated by its own unary minus, so the result keeps whatever type that operator
  // gives.
  return check(PyNumber_Negative(item));
}

// The keys of the dicts these functions return, interned once for the life of the process: a key
// made afresh at every call would enter the interpreter's table of interned strings and leave it
// again, and the table grows with what passes through it.
PyObject* result_key(const char* text) {
  static std::map<std::string, ProcessRef> keys;  // used with the interpreter lock held
  // If making the string fails, check throws before the slot is filled, so the next call tries
  // again. The returned pointer is borrowed from the table, and callers must not release it.
  ProcessRef& slot = keys[text];
  if (slot.get() == nullptr) slot.reset(check(PyUnicode_InternFromString(text)).release());
  return slot.get();
}

void set_result(PyObject* dict, const char* key, const PyRef& value) {
  // The dict takes its own reference to the value, so a temporary PyRef may be passed.
  check(PyDict_SetItem(dict, result_key(key), value.get()));
}

// The site dimension of strings; none for matrices.
std::optional<std::uint32_t> site_dimension(const OperatorList& operators) {
  if (const auto* strings = std::get_if<SumsOfStrings>(&operators)) return strings->form.d;
  return std::nullopt;
}

}  // namespace

void require_sequence(PyObject* object, const char* name) {
  // A str passes PySequence_Check, so it is ruled out by type; otherwise "XY" would be read as the
  // two operators "X" and "Y".
  if (PyUnicode_Check(object) || PyDict_Check(object) || !PySequence_Check(object)) {
    raise(PyExc_TypeError, std::string(name) + " must be a sequence of operators, not '" +
                               Py_TYPE(object)->tp_name + "'");
  }
}

std::size_t length_of(PyObject* sequence) {
  const Py_ssize_t length = PySequence_Size(sequence);
  // The error value -1 must not reach the cast, which would turn it into a huge length.
  if (length < 0) throw PythonError{};
  return static_cast<std::size_t>(length);
}

PyRef joined(std::initializer_list<PyObject*> sequences) {
  PyRef list = check(PyList_New(0));
  for (PyObject* sequence : sequences) {
    // PySequence_List makes a new list, which keeps the unchecked item access valid whatever kind
    // of sequence came in. Joining [A, B] and [C] gives [A, B, C], so the lengths of the inputs
    // are enough to find each part again.
    PyRef items = check(PySequence_List(sequence));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
      check(PyList_Append(list.get(), PyList_GET_ITEM(items.get(), i)));
    }
  }
  return list;
}

PyRef one_item(PyObject* object) { return check(PyTuple_Pack(1, object)); }

PyRef with_called_images(PyObject* algebra, PyObject* involution) {
  // The callable runs Python code that could change the caller's sequence, so both the loop and
  // the first half of the result use this snapshot. With n elements the result has 2n items, and
  // the image of item i stands at n + i: for [A, B] with answers True and False it is [A, B, A,
  // -B].
  PyRef items = check(PySequence_List(algebra));
  const Py_ssize_t count = PyList_GET_SIZE(items.get());
  PyRef list = joined({items.get()});
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyList_GET_ITEM(items.get(), i);
    PyRef image = check(PyObject_CallOneArg(involution, item));
    // Only a real bool is read as a sign. Any other object, the int 1 included, is appended as the
    // image itself.
    if (PyBool_Check(image.get())) {
      image = image.get() == Py_True ? PyRef::borrow(item) : negated_operator(item);
    }
    check(PyList_Append(list.get(), image.get()));
  }
  return list;
}

NamedInvolution to_involution_name(PyObject* name) {
  const std::string text = utf8_of_str(name);
  const std::optional<NamedInvolution> named = involution_named(text);
  if (!named) {
    raise(PyExc_ValueError, "unknown involution '" + text +
                                "'; the names are even_odd, concurrence, AI, AII, AIII, BDI, "
                                "CI, CII, DIII, A, BD and C");
  }
  return *named;
}

PyRef to_split(const CartanSplit<OperatorList>& split, const MatrixForm& form) {
  PyRef k = to_python(split.k, form);
  PyRef m = to_python(split.m, form);
  // PyTuple_Pack takes its own references, so the local ones are released as usual on return.
  return check(PyTuple_Pack(2, k.get(), m.get()));
}

PyRef to_horizontal(const HorizontalSplit<OperatorList>& split, const MatrixForm& form) {
  // The rank is the number of operators in a, not a value stored in the split.
  PyRef rank = check(PyLong_FromSize_t(operator_count(split.a)));
  PyRef a = to_python(split.a, form);
  PyRef rest = to_python(split.rest, form);
  return check(PyTuple_Pack(3, a.get(), rest.get(), rank.get()));
}

PyRef to_kak(const KakResult<OperatorList>& found, const MatrixForm& form) {
  // kappa and h are operator lists of which the item at index 0 is returned, as a single operator
  // and not as a list.
  PyRef kappa = to_python(found.kappa, 0, form);
  PyRef h = to_python(found.h, 0, form);
  PyRef info = check(PyDict_New());
  set_result(info.get(), "residual", check(PyFloat_FromDouble(found.residual)));
  set_result(info.get(), "iterations", check(PyLong_FromSize_t(found.iterations)));
  return check(PyTuple_Pack(3, kappa.get(), h.get(), info.get()));
}

PyRef to_commutant(const Commutant<OperatorList>& found, const MatrixForm& form) {
  PyRef dict = check(PyDict_New());
  PyRef dim;
  const std::optional<std::uint32_t> d = site_dimension(found.generators);
  // For single strings the dimension is d to the power of the exponent, computed with Python ints
  // because it soon outgrows a machine word: d = 2 and exponent 100 give 2^100. In the other case
  // the exponent field is the dimension itself.
  if (found.single_strings && d) {
    PyRef base = check(PyLong_FromUnsignedLong(*d));
    PyRef exponent = check(PyLong_FromSize_t(found.exponent));
    dim = check(PyNumber_Power(base.get(), exponent.get(), Py_None));
  } else {
    dim = check(PyLong_FromSize_t(found.exponent));
  }
  const auto list_or_none = [&](const std::optional<OperatorList>& operators) {
    // A list that was not computed is returned as None, which keeps it distinct from an empty one.
    return operators ? to_python(*operators, form) : PyRef::borrow(Py_None);
  };
  set_result(dict.get(), "dim", dim);
  set_result(dict.get(), "generators", to_python(found.generators, form));
  set_result(dict.get(), "basis", list_or_none(found.basis));
  set_result(dict.get(), "centre", list_or_none(found.centre));
  return dict;
}

}  // namespace gorvu::py
