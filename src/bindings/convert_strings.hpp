#pragma once

#include <optional>

#include "bindings/convert_numpy_style.hpp"
#include "bindings/py_ref.hpp"
#include "core/sparse_basis.hpp"
#include "strings/strings.hpp"

// Conversions of strings and sums of strings: a term is a str (one string, coefficient 1) or a
// mapping from str to numbers; the results are lists of dicts {str: complex}. Bad input raises
// TypeError or ValueError naming the argument.
namespace gorvu::py {

// Whether the object is one term: a str or a mapping (a SciPy DOK matrix, a dict of its entries, is
// a matrix).
bool is_term(PyObject* object);

// The form that `d` selects: Pauli letters for None, the qudit form of dimension d otherwise.
StringForm to_string_form(PyObject* d);

// A sequence argument that holds matrices or terms, not both; `d` only goes with terms.
struct MatricesOrStrings {
  StringForm form;
  std::optional<SparseBasis> matrices;
  std::optional<StringSums> strings;
  MatrixForm matrix_form;  // how the matrices were given
};
MatricesOrStrings to_matrices_or_strings(PyObject* object, const char* name, PyObject* d);

// One term: a str or a mapping from str to numbers.
StringSums to_string_sum(PyObject* object, const char* name, const StringForm& form);

// The sums as a list of dicts {written string: coefficient}, in the form's letters.
PyRef to_string_dicts(const StringSums& sums, const StringForm& form);
PyRef to_string_dict(const StringSums& sums, std::size_t k, const StringForm& form);
PyRef to_string_dict(const StringSet& strings, const StringSum& sum, const StringForm& form);

// A d^n x d^n matrix: a SciPy CSR array where SciPy is installed and `dense` is false, else a
// NumPy array.
PyRef to_matrix_object(CompressedRows&& matrix, bool dense);

}  // namespace gorvu::py
