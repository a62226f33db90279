#pragma once

#include <vector>

#include "bindings/convert_numpy_style.hpp"
#include "bindings/py_ref.hpp"
#include "classify/classify.hpp"
#include "core/sparse_basis.hpp"
#include "decompose/decompose.hpp"

namespace gorvu::py {

// A list of dicts {"type": str, "dim": int, "rank": int, "basis": [...]}, the basis in the form
// the algebra came in: matrices of `form`, or dicts {string: complex} in the strings' letters.
PyRef to_components(const std::vector<Component<OperatorList>>& parts, const MatrixForm& form);

// The same dicts without "basis", one per copy of each part; dimensions and ranks as exact ints of
// any size.
PyRef to_parts(const Classification& parts);

}  // namespace gorvu::py
