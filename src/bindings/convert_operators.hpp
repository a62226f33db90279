#pragma once

#include <array>
#include <optional>
#include <span>

#include "bindings/convert_numpy_style.hpp"
#include "bindings/py_ref.hpp"
#include "coordinates/coordinates.hpp"
#include "core/sparse_basis.hpp"
#include "operators/operator_list.hpp"
#include "strings/strings.hpp"

// Conversions of arguments that hold operators, matrices or strings: a term is a str (one string,
// coefficient 1) or a mapping from str to numbers; results come back as the caller gave them
// (lists of dicts {str: complex} for strings). Bad input raises TypeError or ValueError naming the
// argument.
namespace gorvu::py {

// Whether the object is one term: a str or a mapping (a SciPy DOK matrix, a dict of its entries, is
// a matrix).
bool is_term(PyObject* object);

// The form that `d` selects: Pauli letters for None, the qudit form of dimension d otherwise.
StringForm to_string_form(PyObject* d);

// A sequence argument that holds matrices or terms, not both, converted once; `d` only goes with
// terms.
struct Operators {
  OperatorList list;
  MatrixForm matrix_form;  // how the matrices were given
};
Operators to_operators(PyObject* object, const char* name, PyObject* d);

// Operators as a new list in the form they came in: matrices as NumPy arrays or SciPy sparse
// matrices of `form`, sums of strings as dicts in their letters; one of them alone by index.
PyRef to_python(const OperatorList& operators, const MatrixForm& form);
PyRef to_python(const OperatorList& operators, std::size_t k, const MatrixForm& form);

// The `matrices` argument of expand, of the basis's kind: one matrix or term, or a sequence of
// them (then `stacked`), on the basis's matrix size or number of sites.
struct ExpandedTargets {
  PyRef copy;  // the matrices' own copy
  ExpansionTargets targets;
  std::size_t count;
  std::size_t basis_size;
  bool stacked;
  std::span<const std::size_t> shape() const {
    return std::span<const std::size_t>(shape_).subspan(stacked ? 0 : 1);
  }
  std::array<std::size_t, 2> shape_;
};
ExpandedTargets to_expansion_targets(PyObject* object, const OperatorList& basis, PyObject* d);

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
