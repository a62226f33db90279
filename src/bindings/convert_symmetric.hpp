#pragma once

#include <cstddef>
#include <initializer_list>

#include "bindings/convert_numpy_style.hpp"
#include "bindings/py_ref.hpp"
#include "cartan/cartan.hpp"
#include "operators/operator_list.hpp"

// Arguments and results of the symmetric-space functions and the commutant: several sequences read
// as one set of operators (so that strings share one set of sites and matrices one form), an
// involution given by name or as a callable, and the result dicts.
namespace gorvu::py {

// Raises TypeError unless the object is a sequence of operators (not one str or mapping).
void require_sequence(PyObject* object, const char* name);

// The number of items of a sequence.
std::size_t length_of(PyObject* sequence);

// A list holding the items of every sequence given, in order.
PyRef joined(std::initializer_list<PyObject*> sequences);

// One operator as a sequence of one item.
PyRef one_item(PyObject* object);

// The algebra's elements followed by their images under a callable: an operator, or a bool that
// says whether the element is in the +1 space (True) or the -1 space (False).
PyRef with_called_images(PyObject* algebra, PyObject* involution);

// The named involution of a str, or ValueError listing the names.
NamedInvolution to_involution_name(PyObject* name);

// (k, m), (a, rest, rank), (kappa, h, info) and the commutant's dict, in the operators' form.
PyRef to_split(const CartanSplit<OperatorList>& split, const MatrixForm& form);
PyRef to_horizontal(const HorizontalSplit<OperatorList>& split, const MatrixForm& form);
PyRef to_kak(const KakResult<OperatorList>& found, const MatrixForm& form);
PyRef to_commutant(const Commutant<OperatorList>& found, const MatrixForm& form);

}  // namespace gorvu::py
