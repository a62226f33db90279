#pragma once

#include "lib/py_ref.hpp"
#include "lie_algebra/tables.hpp"

namespace gorvu::py {

// {(i, j): (k, f)} and {(i, j, k): t}.
CommutationTable to_commutation_table(PyObject* object);
CoefficientTable to_coefficient_table(PyObject* object);

PyRef from_table(const CommutationTable& table);
PyRef from_table(const CoefficientTable& table);

}  // namespace gorvu::py
