#pragma once

#include <vector>

#include "bindings/convert_numpy_style.hpp"
#include "bindings/py_ref.hpp"
#include "core/sparse_basis.hpp"
#include "decompose/decompose.hpp"
#include "strings/string_form.hpp"

namespace gorvu::py {

// A list of dicts {"type": str, "dim": int, "rank": int, "basis": [matrices]}, the matrices in the
// form the algebra came in (see MatrixForm).
PyRef to_components(std::vector<Component<SparseBasis>>& parts, const MatrixForm& form);

// The same with the bases as lists of dicts {string: complex} in the form's letters.
PyRef to_components(StringComponents& parts, const StringForm& form);

}  // namespace gorvu::py
