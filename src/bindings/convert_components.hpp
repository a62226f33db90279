#pragma once

#include <vector>

#include "bindings/py_ref.hpp"
#include "core/matrix.hpp"
#include "decompose/decompose.hpp"

namespace gorvu::py {

// The class of the algebra's first matrix when it is a SciPy sparse matrix or array, so that the
// parts come back in the form they came in; an empty reference for NumPy input.
PyRef sparse_form_of(PyObject* algebra);

// A list of dicts {"type": str, "dim": int, "rank": int, "basis": [matrices]}, the matrices as
// NumPy arrays or, for a sparse form, as that class made of them.
PyRef to_components(std::vector<Component<std::vector<ComplexMatrix>>>&& parts,
                    const PyRef& sparse_form);

}  // namespace gorvu::py
