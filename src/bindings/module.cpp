// The module gorvu: a table with one row per Python function, and above it the body of each, which
// converts the arguments in parameter order, runs the routine and converts the result.

#include <array>
#include <tuple>
#include <utility>

#include "bindings/arguments.hpp"
#include "bindings/convert_arrays.hpp"
#include "bindings/convert_tables.hpp"
#include "bindings/errors.hpp"
#include "generators/generators.hpp"
#include "operations/operations.hpp"
#include "tables/tables.hpp"

namespace gorvu::py {

namespace {

PyRef gen_sylvester_body(Arguments& in) {
  return to_list(in.run(gen_sylvester, std::tuple{in.size(0)}));
}

PyRef gen_gellmann_body(Arguments& in) {
  return to_list(in.run(gen_gellmann, std::tuple{in.size(0)}));
}

PyRef gen_su2_body(Arguments& in) { return to_list(in.run(gen_su2, std::tuple{in.real(0)})); }

PyRef gen_sl2_body(Arguments& in) { return to_list(in.run(gen_sl2, std::tuple{in.real(0)})); }

PyRef get_structure_constants_body(Arguments& in) {
  return to_dict(in.run(get_structure_constants, std::tuple{in.basis(0)}));
}

PyRef get_d_coefficients_body(Arguments& in) {
  return to_dict(in.run(get_d_coefficients, std::tuple{in.basis(0)}));
}

PyRef su_commutator_body(Arguments& in) {
  return to_array(in.run(su_commutator, std::tuple{in.complex_matrix(0), in.complex_matrix(1),
                                                   in.commutation_table(2), in.basis(3)}));
}

PyRef cross_body(Arguments& in) {
  return to_array(in.run(
      cross, std::tuple{in.complex_matrix(0), in.complex_matrix(1), in.commutation_table(2)}));
}

PyRef dot_body(Arguments& in) {
  return to_array(
      in.run(dot, std::tuple{in.complex_matrix(0), in.complex_matrix(1), in.coefficient_table(2)}));
}

// The nine functions named in __all__, in its order.
constexpr std::array<FunctionRow, 9> kPublished{{
    {"gen_sylvester",
     "gen_sylvester_py()",
     {{{"d"}}},
     "Generate matrix representation of su(d) via clock and shift",
     Lock::ReleaseWhenLarge,
     gen_sylvester_body},
    {"gen_gellmann",
     "gen_gellmann_py()",
     {{{"d"}}},
     "Generate matrix representation of su(d) via Generalized Gellmann method",
     Lock::ReleaseWhenLarge,
     gen_gellmann_body},
    {"gen_su2",
     "gen_su_py()",
     {{{"j"}}},
     "Generate matrix representation of su(2) for spin j",
     Lock::ReleaseWhenLarge,
     gen_su2_body},
    {"gen_sl2",
     "gen_sl_py()",
     {{{"j"}}},
     "Generate matrix representation of sl(2) for spin j",
     Lock::ReleaseWhenLarge,
     gen_sl2_body},
    {"get_structure_constants",
     "get_structure_constants_py()",
     {{{"basis"}}},
     "Find the commutation coefficients for matrices in su(d)",
     Lock::Release,
     get_structure_constants_body},
    {"get_d_coefficients",
     "get_d_coefficients_py()",
     {{{"basis"}}},
     "Find the anti-commutation coefficients for matrices in su(d)",
     Lock::Release,
     get_d_coefficients_body},
    {"su_commutator",
     "su_commutator_py()",
     {{{"l_a"}, {"l_b"}, {"f_ijk"}, {"basis"}}},
     "Find the commutation result of two matrices, given the structure constants",
     Lock::ReleaseWhenLarge,
     su_commutator_body},
    {"cross",
     "cross_py()",
     {{{"l_a"}, {"l_b"}, {"f_ijk"}}},
     "Compute the cross-product of two matrices of su(d), given the structure constants",
     Lock::ReleaseWhenLarge,
     cross_body},
    {"dot",
     "dot_py()",
     {{{"l_a"}, {"l_b"}, {"f_ijk"}}},
     "Compute the dot-product of two matrices of su(d), given the structure constants",
     Lock::ReleaseWhenLarge,
     dot_body},
}};

// The interpreter tells a function only its arguments, so each row gets its own C entry point.
template <std::size_t Row>
PyObject* entry(PyObject*, PyObject* args, PyObject* kwargs) noexcept {
  return call(kPublished[Row], args, kwargs);
}

template <std::size_t... Rows>
constexpr auto entries_of(std::index_sequence<Rows...>) {
  return std::array{&entry<Rows>...};
}
constexpr auto kEntries = entries_of(std::make_index_sequence<kPublished.size()>{});

// Kept for the life of the process: the function objects point into it.
std::array<PyMethodDef, kPublished.size()> method_records;

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "gorvu", nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr};

PyRef create_module() {
  PyRef module = check(PyModule_Create2(&module_definition, PYTHON_API_VERSION));
  PyRef all = check(PyList_New(0), OnFailure::BuildFailed);
  check(PyObject_SetAttrString(module.get(), "__all__", all.get()));
  PyRef doc_name = check(PyUnicode_FromString("__doc__"), OnFailure::BuildFailed);
  check(PyList_Append(all.get(), doc_name.get()), "could not append __name__ to __all__");
  PyRef empty = check(PyUnicode_FromString(""), OnFailure::BuildFailed);
  check(PyObject_SetAttrString(module.get(), "__doc__", empty.get()));

  intern_parameter_names(kPublished);
  PyRef module_name = check(PyUnicode_FromString(PyModule_GetName(module.get())));
  for (std::size_t f = 0; f < kPublished.size(); ++f) {
    const FunctionRow& row = kPublished[f];
    method_records[f] = {row.name,
                         reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(kEntries[f])),
                         METH_VARARGS | METH_KEYWORDS, row.doc};
    PyRef function = check(PyCFunction_NewEx(&method_records[f], module.get(), module_name.get()));
    PyRef name = check(PyObject_GetAttrString(function.get(), "__name__"));
    check(PyList_Append(all.get(), name.get()), "could not append __name__ to __all__");
    check(PyObject_SetAttr(module.get(), name.get(), function.get()));
  }
  return module;
}

}  // namespace

}  // namespace gorvu::py

PyMODINIT_FUNC PyInit_gorvu() {
  try {
    return gorvu::py::create_module().release();
  } catch (...) {
    return gorvu::py::failed_call();
  }
}
