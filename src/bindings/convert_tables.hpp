#pragma once

#include "bindings/py_ref.hpp"
#include "core/index_map.hpp"

namespace gorvu::py {

// {(i, j): (k, f)} and {(i, j, k): t}, both ways.
CommutationTable to_commutation_table(PyObject* object);
CoefficientTable to_coefficient_table(PyObject* object);

PyRef to_dict(const CommutationTable& table);
PyRef to_dict(const CoefficientTable& table);

}  // namespace gorvu::py
