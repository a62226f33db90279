/*
 * Turns the operators a Python caller gives, either matrices or strings and weighted sums of
 * strings, into the program's own lists, and turns results back into Python objects. The first
 * item of a sequence settles which kind the whole sequence must be. Strings go through a reader
 * that gathers them into one shared set, and each sum then holds only ids into that set with their
 * coefficients. Coefficients are multiplied by a factor of their string on the way in and by its
 * conjugate on the way out, so the two directions must change together. Expansion targets are read
 * in the kind of the basis and checked against its size.
 */
#include "bindings/convert_operators.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "bindings/convert_arrays.hpp"
#include "bindings/convert_matrices.hpp"
#include "bindings/convert_numpy_style.hpp"
#include "bindings/errors.hpp"
#include "bindings/lock_release.hpp"
#include "bindings/numpy_api.hpp"

namespace gorvu::py {

namespace {

std::string type_name_of(PyObject* object) { return Py_TYPE(object)->tp_name; }

// Names one item in messages: "matrices" and 2 give "matrices[2]".
std::string item_name(const char* name, std::size_t position) {
  return std::string(name) + "[" + std::to_string(position) + "]";
}

// A dict is recognised without an import; other classes are asked through the abstract base class,
// which also knows registered ones. The instance test gives -1 when it raises, so that result is
// checked before it is read as a yes or no.
bool is_mapping(PyObject* object) {
  if (PyDict_Check(object)) return true;
  PyRef abc = check(PyImport_ImportModule("collections.abc"));
  PyRef mapping = check(PyObject_GetAttrString(abc.get(), "Mapping"));
  const int result = PyObject_IsInstance(object, mapping.get());
  check(result);
  return result == 1;
}

// A key as repr() shows it, cut after 40 characters: the message then shows whatever the key
// holds (a NUL, a lone surrogate, a letter beyond ASCII) as Python would.
std::string shown(PyObject* text) {
  // Counted in characters, not bytes. A key of 45 characters shows its first 40 in quotes and then
  // the dots, outside the quotes; one of exactly 40 is shown whole.
  constexpr Py_ssize_t kShown = 40;
  const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
  PyRef head = check(PyUnicode_Substring(text, 0, std::min(length, kShown)));
  PyRef repr = check(PyObject_Repr(head.get()));
  return utf8_of_str(repr.get()) + (length > kShown ? "..." : "");
}

// Strings are written in ASCII; anything else is refused here, before its bytes are read.
void require_ascii(PyObject* text, const StringForm& form, const std::string& what) {
  if (PyUnicode_IS_ASCII(text)) return;
  const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
  // The text is known to hold a character beyond ASCII, so the scan stops on one and the substring
  // below is that whole character, not a piece of its encoding.
  Py_ssize_t at = 0;
  while (at < length && PyUnicode_READ_CHAR(text, at) < 0x80) ++at;
  PyRef letter = check(PyUnicode_Substring(text, at, at + 1));
  raise(PyExc_ValueError,
        what + ": unknown letter " + shown(letter.get()) + " in " + shown(text) +
            (form.letters == Letters::Pauli
                 ? ": Pauli strings are written with I, X, Y and Z"
                 : ": a site is I, or X and Z with optional powers, such as X, Z2 or X2Z"));
}

// Reads terms one by one into sums of one set of strings, created when the first string shows
// how many sites there are.
class TermReader {
 public:
  TermReader(const StringForm& form) : form_(form) {}

  // Adds exactly one sum per call, so sum k belongs to item k. A plain string is a sum of one term
  // with coefficient 1, and an empty mapping leaves a sum without terms. The term must have passed
  // is_term, since whatever is not a str is read as a mapping.
  void read(PyObject* term, const std::string& what) {
    sums_.push_back({});
    if (PyUnicode_Check(term)) {
      add(term, Complex{1.0, 0.0}, what);
    } else {
      // The items are taken as a list first, because converting a coefficient can run Python code
      // that changes the mapping during the loop.
      PyRef items = check(PyMapping_Items(term));
      for (Py_ssize_t e = 0; e < PyList_GET_SIZE(items.get()); ++e) {
        PyObject* item = PyList_GET_ITEM(items.get(), e);
        // A dict always yields pairs, but the items() of another mapping class may yield anything.
        if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) {
          raise(PyExc_TypeError, what + " must map strings to numbers");
        }
        PyObject* key = PyTuple_GET_ITEM(item, 0);
        if (!PyUnicode_Check(key)) {
          raise(PyExc_TypeError,
                what + " has a key of type '" + type_name_of(key) + "'; keys must be str");
        }
        add(key, coefficient(PyTuple_GET_ITEM(item, 1), key, what), what);
      }
    }
    // One entry was pushed per key; entries with the same id are brought together here, before the
    // sums are checked.
    merge_terms(sums_.back());
    // each coefficient is finite, but a string given more than once may sum beyond the range
    for (const Complex& value : sums_.back().values) {
      if (!is_finite(value)) {
        raise(PyExc_ValueError, "a sum overflowed: " + what +
                                    " repeats a string whose coefficients add up beyond the "
                                    "double range");
      }
    }
  }

  // Ends the reading: the set and the sums move out together, as the ids mean nothing without
  // their set. An empty mapping is fine beside a string, so [{}, "XY"] gives two sums on two
  // sites, but [{}] alone is refused.
  StringSums take(const char* name) {
    if (!strings_) {
      raise(PyExc_ValueError,
            std::string(name) + " holds no string, so its number of sites is unknown");
    }
    return {std::move(*strings_), std::move(sums_)};
  }

 private:
  Complex coefficient(PyObject* value, PyObject* key, const std::string& what) {
    const Py_complex c = PyComplex_AsCComplex(value);
    // -1 is both the error signal and a valid coefficient, so only a pending exception tells them
    // apart. A TypeError is reworded to name the key; whatever else the object's own conversion
    // raised passes through unchanged.
    if (c.real == -1.0 && c.imag == 0.0 && PyErr_Occurred()) {
      if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw PythonError{};
      PyErr_Clear();
      raise(PyExc_TypeError, "the coefficient of " + shown(key) + " in " + what +
                                 " must be a number, not '" + type_name_of(value) + "'");
    }
    const Complex z{c.real, c.imag};
    if (!is_finite(z)) {
      raise(PyExc_ValueError, "the coefficient of " + shown(key) + " in " + what +
                                  " is not finite (NaN or infinity)");
    }
    return z;
  }

  // Checks one string, interns it and appends its id and coefficient to the newest sum. The first
  // string ever read fixes the number of sites for all later ones, across every item.
  void add(PyObject* text_object, Complex value, const std::string& what) {
    require_ascii(text_object, form_, what);
    const std::string text = utf8_of_str(text_object);
    if (auto error = read_sites(text, form_, sites_)) raise(PyExc_ValueError, what + ": " + *error);
    if (!strings_) {
      strings_.emplace(sites_.size(), form_.d);
      first_ = shown(text_object);
      key_ = strings_->blank_key();
    } else if (sites_.size() != strings_->sites()) {
      raise(PyExc_ValueError, what + ": " + shown(text_object) + " has " +
                                  std::to_string(sites_.size()) + " sites where " + first_ +
                                  " has " + std::to_string(strings_->sites()) +
                                  "; all strings must have the same number of sites");
    }
    // The key is reused from string to string, so identity sites are written too; otherwise a
    // letter of the previous string would remain. The size check above ensures that this loop
    // covers the whole key.
    for (std::size_t k = 0; k < sites_.size(); ++k) {
      strings_->set_site(key_, k, sites_[k].a, sites_[k].b);
    }
    sums_.back().ids.push_back(strings_->intern(key_));
    // string_dict undoes this with the conjugate, which works for a factor of modulus 1: with a
    // factor of i, a coefficient 2 is stored as 2i and comes back as 2i * (-i) = 2.
    sums_.back().values.push_back(multiply(value, weyl_factor(form_, sites_)));
  }

  StringForm form_;
  // Empty until the first string is added; take relies on this to tell that no string was seen.
  std::optional<StringSet> strings_;
  std::vector<StringSum> sums_;
  // The first string as messages show it, kept for the error about differing numbers of sites.
  std::string first_;
  // This and key_ are working buffers, kept between calls of add to spare an allocation per
  // string.
  std::vector<SitePowers> sites_;
  std::vector<Word> key_;
};

PyRef to_str(const std::string& text) {
  return check(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())),
               OnFailure::BuildFailed);
}

}  // namespace

// An object with tocoo counts as a matrix even if it also behaves as a mapping, as SciPy's
// dictionary-of-keys format can.
bool is_term(PyObject* object) {
  return PyUnicode_Check(object) || (!has_attribute(object, "tocoo") && is_mapping(object));
}

// Leaving d out is not the same as d = 2: the dimension is 2 in both cases, but the first reads
// Pauli letters and the second the qudit notation.
StringForm to_string_form(PyObject* d) {
  if (d == nullptr || d == Py_None) return {Letters::Pauli, 2};
  // Accepts whatever has an integer index, NumPy integers included, and refuses floats, even 2.0.
  PyRef index = check(PyNumber_Index(d));
  const long long value = PyLong_AsLongLong(index.get());
  if (value == -1 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw PythonError{};
    PyErr_Clear();
    raise(PyExc_ValueError, "d must be at most " + std::to_string(kMaxSiteDimension));
  }
  if (value < 2) raise(PyExc_ValueError, "d must be at least 2");
  // This must come before the cast to 32 bits, where 2^32 + 2 would silently turn into 2.
  if (value > kMaxSiteDimension) {
    raise(PyExc_ValueError, "d must be at most " + std::to_string(kMaxSiteDimension));
  }
  return {Letters::Qudit, static_cast<std::uint32_t>(value)};
}

Operators to_operators(PyObject* object, const char* name, PyObject* d) {
  const bool d_given = d != nullptr && d != Py_None;
  // Read before the object is looked at, so a bad d is reported whatever the object holds.
  const StringForm form = to_string_form(d);
  Operators result;
  // A lone str is a sequence too: without this test "XYZ" would be taken as three strings of one
  // site each.
  if (PyUnicode_Check(object) || PyBytes_Check(object) || PyDict_Check(object) ||
      !PySequence_Check(object)) {
    result.list = to_sparse_basis(object, name, &result.matrix_form);  // raises its TypeError
    return result;
  }
  PyRef items = check(PySequence_List(object));  // iterated once, whatever the sequence does
  const Py_ssize_t count = PyList_GET_SIZE(items.get());
  // The first item decides and the loop below holds the others to it. An empty sequence counts as
  // matrices.
  const bool strings = count > 0 && is_term(PyList_GET_ITEM(items.get(), 0));
  for (Py_ssize_t k = 1; k < count; ++k) {
    if (is_term(PyList_GET_ITEM(items.get(), k)) != strings) {
      const std::string first = item_name(name, 0);
      const std::string other = item_name(name, static_cast<std::size_t>(k));
      raise(PyExc_TypeError, std::string(name) + " mixes strings and matrices: " +
                                 (strings ? first : other) + " is a string or a mapping of " +
                                 "strings, " + (strings ? other : first) + " is not");
    }
  }
  if (!strings) {
    if (d_given) {
      raise(PyExc_TypeError, std::string("d applies to strings, but ") + name + " holds matrices");
    }
    result.list = to_sparse_basis(items.get(), name, &result.matrix_form);
    return result;
  }
  // One reader serves all items, so their sums share one set of strings and their ids can be
  // compared.
  TermReader reader(form);
  for (Py_ssize_t k = 0; k < count; ++k) {
    reader.read(PyList_GET_ITEM(items.get(), k), item_name(name, static_cast<std::size_t>(k)));
  }
  result.list = SumsOfStrings{reader.take(name), form};
  return result;
}

PyRef to_python(const OperatorList& operators, const MatrixForm& form) {
  if (const auto* matrices = std::get_if<SparseBasis>(&operators)) {
    return to_matrix_list(*matrices, form);
  }
  const SumsOfStrings& sums = std::get<SumsOfStrings>(operators);
  return to_string_dicts(sums.sums, sums.form);
}

// The caller keeps k below the number of operators. As in the overload above, form matters only
// for matrices.
PyRef to_python(const OperatorList& operators, std::size_t k, const MatrixForm& form) {
  if (const auto* matrices = std::get_if<SparseBasis>(&operators)) {
    return to_matrix(*matrices, k, form);
  }
  const SumsOfStrings& sums = std::get<SumsOfStrings>(operators);
  return to_string_dict(sums.sums, k, sums.form);
}

// The result holds the same kind as the basis, matrices or strings, so both sides of the expansion
// match. The given d must be the one the basis was read with, since it is used again to read a
// sequence of strings.
ExpandedTargets to_expansion_targets(PyObject* object, const OperatorList& basis, PyObject* d) {
  ExpandedTargets result{{}, MatrixTargets{{}, 0}, 0, operator_count(basis), false, {}};
  if ((PyList_Check(object) || PyTuple_Check(object)) && PySequence_Size(object) == 0) {
    // no matrix, as an empty (0, d, d) array is: no coefficients, an array of shape (0, N)
    result.stacked = true;
    // The empty set still takes its number of sites and dimension from the basis, so it agrees
    // with it as a filled one would.
    if (const auto* sums = std::get_if<SumsOfStrings>(&basis)) {
      result.targets = SumsOfStrings{
          StringSums{StringSet(sums->sums.strings.sites(), sums->form.d), {}}, sums->form};
    }
    result.shape_ = {0, result.basis_size};
    return result;
  }
  if (const auto* matrices = std::get_if<SparseBasis>(&basis)) {
    Targets given = to_targets(object, "matrices");
    const std::size_t size = matrices->dimension();
    if (given.d != size) {
      raise(PyExc_ValueError, "matrices are " + std::to_string(given.d) + " x " +
                                  std::to_string(given.d) + ", but the basis matrices are " +
                                  std::to_string(size) + " x " + std::to_string(size));
    }
    // The values are a view into this copy, so the result must own the copy for as long as the
    // view is used.
    result.copy = std::move(given.copy);
    result.targets = MatrixTargets{given.values, given.count};
    result.count = given.count;
    result.stacked = given.stacked;
  } else {
    const SumsOfStrings& sums = std::get<SumsOfStrings>(basis);
    // A str is also a sequence, so it is tested by name; a mapping is not one and falls under the
    // second test.
    const bool one = PyUnicode_Check(object) || !PySequence_Check(object);
    StringSums targets = [&] {
      if (one) return to_string_sum(object, "matrices", sums.form);
      // Looks at the first item ahead of to_operators, which would accept a sequence of matrices.
      // A failed access, as on an empty sequence of another type, has its exception cleared and
      // gets the same message.
      PyRef first = PyRef::steal(PySequence_GetItem(object, 0));
      if (!first || !is_term(first.get())) {
        PyErr_Clear();
        raise(PyExc_TypeError, "matrices must be strings or sums of strings, as the basis is");
      }
      return std::move(std::get<SumsOfStrings>(to_operators(object, "matrices", d).list).sums);
    }();
    if (targets.strings.sites() != sums.sums.strings.sites()) {
      raise(PyExc_ValueError, "matrices are strings of " + std::to_string(targets.strings.sites()) +
                                  " sites, but the basis strings have " +
                                  std::to_string(sums.sums.strings.sites()));
    }
    // Counted before the targets are moved into the result below.
    result.count = targets.sums.size();
    result.stacked = !one;
    result.targets = SumsOfStrings{std::move(targets), sums.form};
  }
  // One row per target and one column per basis operator: 3 targets over 16 operators give {3,
  // 16}. A single target has one row as well, and stacked tells it from a sequence of one.
  result.shape_ = {result.count, result.basis_size};
  return result;
}

// Reads a single sum with a reader of its own, so its ids belong to its own set and cannot be
// compared with those of another.
StringSums to_string_sum(PyObject* object, const char* name, const StringForm& form) {
  if (!is_term(object)) {
    raise(PyExc_TypeError, std::string(name) +
                               " must be a str or a mapping from str to numbers, not '" +
                               type_name_of(object) + "'");
  }
  TermReader reader(form);
  reader.read(object, name);
  return reader.take(name);
}

namespace {

// Sums reach millions of terms: the conversion hears Ctrl-C and lets other threads run as it goes.
PyRef string_dict(const StringSet& strings, const StringSum& sum, const StringForm& form,
                  Breather& breather) {
  PyRef dict = check(PyDict_New(), OnFailure::BuildFailed);
  // A sum without terms is written as the identity with coefficient 0, which keeps the number of
  // sites; an empty dict would lose it, and take would refuse it when read back alone.
  if (sum.ids.empty()) {
    PyRef key = to_str(identity_text(form, strings.sites()));
    PyRef zero = check(PyComplex_FromDoubles(0.0, 0.0), OnFailure::BuildFailed);
    check(PyDict_SetItem(dict.get(), key.get(), zero.get()), OnFailure::BuildFailed);
  }
  for (std::size_t e = 0; e < sum.ids.size(); ++e) {
    breather.step();
    const Complex c = multiply(sum.values[e], conjugate(weyl_factor(form, strings, sum.ids[e])));
    PyRef key = to_str(text_of(form, strings, sum.ids[e]));
    PyRef value = check(PyComplex_FromDoubles(c.real(), c.imag()), OnFailure::BuildFailed);
    check(PyDict_SetItem(dict.get(), key.get(), value.get()), OnFailure::BuildFailed);
  }
  return dict;
}

}  // namespace

PyRef to_string_dict(const StringSums& sums, std::size_t k, const StringForm& form) {
  return to_string_dict(sums.strings, sums.sums[k], form);
}

PyRef to_string_dict(const StringSet& strings, const StringSum& sum, const StringForm& form) {
  Breather breather(true);
  return string_dict(strings, sum, form, breather);
}

PyRef to_string_dicts(const StringSums& sums, const StringForm& form) {
  PyRef list = check(PyList_New(static_cast<Py_ssize_t>(sums.sums.size())), OnFailure::BuildFailed);
  Breather breather(true);
  for (std::size_t k = 0; k < sums.sums.size(); ++k) {
    // A sum without terms takes no step inside string_dict, so each sum also counts as one here.
    breather.step();
    // The list takes over the reference, hence the release.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k),
                    string_dict(sums.strings, sums.sums[k], form, breather).release());
  }
  return list;
}

// Uses up the matrix. The result is a NumPy array when dense is set or SciPy cannot be imported,
// and a SciPy CSR object otherwise.
PyRef to_matrix_object(CompressedRows&& matrix, bool dense) {
  const std::size_t n = matrix.dimension;
  PyRef sparse_module;
  if (!dense) {
    sparse_module = PyRef::steal(PyImport_ImportModule("scipy.sparse"));
    if (!sparse_module) {
      // Only a failed import means that SciPy is absent; other exceptions, such as an interrupt,
      // go on to the caller.
      if (!PyErr_ExceptionMatches(PyExc_ImportError)) throw PythonError{};
      PyErr_Clear();  // no SciPy: a NumPy array
    }
  }
  if (!sparse_module) {
    std::uint64_t entries = 0;
    // n * n can exceed 64 bits: n = 2^32 would need 2^64 entries. Both this and the memory check
    // come before the allocation.
    if (!checked_multiply(n, n, entries)) throw std::bad_alloc();
    require_memory(entries, sizeof(Complex));
    std::vector<Complex> values(entries);
    for (std::size_t r = 0; r < n; ++r) {
      // The entries of row r run from row_start[r] up to but not including row_start[r + 1]. With
      // n = 4, row 2 and column 3 land at 2 * 4 + 3 = 11; places without an entry keep the zero
      // they were created with.
      for (auto e = matrix.row_start[r]; e < matrix.row_start[r + 1]; ++e) {
        values[r * n + static_cast<std::size_t>(matrix.columns[e])] = matrix.values[e];
      }
    }
    const std::array<std::size_t, 2> shape{n, n};
    return to_array(std::move(values), shape);
  }
  // Prefers SciPy's array class and falls back to the matrix class where the module has no
  // csr_array.
  const bool sparse_array = PyObject_HasAttrString(sparse_module.get(), "csr_array") == 1;
  return csr_object(sparse_module.get(), sparse_array, std::move(matrix.values),
                    std::move(matrix.columns), std::move(matrix.row_start), n);
}

}  // namespace gorvu::py
