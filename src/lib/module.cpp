/*
 * Exposes the matrix generators, coefficient tables and matrix products as functions of a Python
 * extension module. Each entry point pairs a static signature with a native routine and hands both
 * to a shared template for its argument shape, which runs inside run_call: arguments are matched,
 * converted in a fixed order, computed on and turned into a Python result. Failures on that road
 * travel as C++ exceptions and become a pending Python exception in run_call. The module object is
 * built by hand from the method table, so that the list of public names and the functions are
 * filled in by the same loop.
 */
#include <array>

#include "lib/call.hpp"
#include "lib/scalars.hpp"
#include "lib/tables.hpp"
#include "lie_algebra/coefficients.hpp"
#include "lie_algebra/gellmann.hpp"
#include "lie_algebra/operations.hpp"
#include "lie_algebra/spin.hpp"
#include "sylvester/sylvester.hpp"

namespace gorvu::py {

namespace {

// The position of a name in these lists is the index at which the call bodies read `arguments`, so
// a reordered list needs the same change in the bodies.
constexpr const char* kDimension[] = {"d"};
constexpr const char* kSpin[] = {"j"};
constexpr const char* kBasis[] = {"basis"};
constexpr const char* kCommutator[] = {"l_a", "l_b", "f_ijk", "basis"};
constexpr const char* kProduct[] = {"l_a", "l_b", "f_ijk"};

template <typename Routine>
PyObject* generator_of_dimension(const Signature& signature, PyObject* args, PyObject* kwargs,
                                 Routine routine) noexcept {
  // The conversion runs inside convert_argument so that a failure names the parameter, while the
  // routine runs outside it and its own failures are not blamed on the argument.
  return run_call(signature, args, kwargs, [&](std::vector<PyRef>& arguments, WriteableFlags&) {
    const std::uint64_t d = convert_argument("d", [&] { return to_size(arguments[0].get()); });
    return from_matrix_list(routine(d));
  });
}

template <typename Routine>
PyObject* generator_of_spin(const Signature& signature, PyObject* args, PyObject* kwargs,
                            Routine routine) noexcept {
  return run_call(signature, args, kwargs, [&](std::vector<PyRef>& arguments, WriteableFlags&) {
    const double j = convert_argument("j", [&] { return to_double(arguments[0].get()); });
    return from_matrix_list(routine(j));
  });
}

// Lets Ctrl-C end a long computation between two blocks of its work.
void check_signals() {
  // A signal handler that raises leaves its exception pending; PythonError only unwinds the native
  // frames, and the caller sees the handler's exception, such as KeyboardInterrupt.
  if (PyErr_CheckSignals() < 0) throw PythonError{};
}

template <typename Routine>
PyObject* table_of_basis(const Signature& signature, PyObject* args, PyObject* kwargs,
                         Routine routine) noexcept {
  return run_call(
      signature, args, kwargs, [&](std::vector<PyRef>& arguments, WriteableFlags& flags) {
        // The basis is an owned copy, so signal handlers that run Python code during the polls
        // cannot change the matrices being worked on.
        const Basis basis =
            convert_argument("basis", [&] { return to_basis(arguments[0].get(), flags); });
        // check_signals is passed as the poll, which makes the routine leave by PythonError in the
        // middle of its work; the half-built table is dropped during unwinding.
        return from_table(routine(basis, check_signals));
      });
}

// l_a, l_b and f_ijk, converted in that order.
template <typename ConvertTable, typename Routine>
PyObject* product_of_coefficients(const Signature& signature, PyObject* args, PyObject* kwargs,
                                  ConvertTable convert_table, Routine routine) noexcept {
  // With several bad arguments the first failing conversion decides the error, so the order of
  // these statements is visible to callers.
  return run_call(
      signature, args, kwargs, [&](std::vector<PyRef>& arguments, WriteableFlags& flags) {
        const ComplexMatrix l_a =
            convert_argument("l_a", [&] { return to_complex_matrix(arguments[0].get(), flags); });
        const ComplexMatrix l_b =
            convert_argument("l_b", [&] { return to_complex_matrix(arguments[1].get(), flags); });
        const auto table =
            convert_argument("f_ijk", [&] { return convert_table(arguments[2].get()); });
        // The raw arguments and the flags go along because a routine may have a further parameter
        // to convert; it then does so after the three shared ones.
        return from_matrix(routine(l_a, l_b, table, arguments, flags));
      });
}

PyObject* gen_sylvester_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr Signature signature{"gen_sylvester_py()", kDimension};
  return generator_of_dimension(signature, args, kwargs, gorvu::gen_sylvester);
}

PyObject* gen_gellmann_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr Signature signature{"gen_gellmann_py()", kDimension};
  return generator_of_dimension(signature, args, kwargs, gorvu::gen_gellmann);
}

PyObject* gen_su2_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr Signature signature{"gen_su_py()", kSpin};
  return generator_of_spin(signature, args, kwargs, gorvu::gen_su2);
}

PyObject* gen_sl2_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr Signature signature{"gen_sl_py()", kSpin};
  return generator_of_spin(signature, args, kwargs, gorvu::gen_sl2);
}

PyObject* get_structure_constants_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr Signature signature{"get_structure_constants_py()", kBasis};
  return table_of_basis(signature, args, kwargs, gorvu::get_structure_constants);
}

PyObject* get_d_coefficients_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr Signature signature{"get_d_coefficients_py()", kBasis};
  return table_of_basis(signature, args, kwargs, gorvu::get_d_coefficients);
}

PyObject* su_commutator_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr Signature signature{"su_commutator_py()", kCommutator};
  return product_of_coefficients(
      signature, args, kwargs, to_commutation_table,
      [](const ComplexMatrix& l_a, const ComplexMatrix& l_b, const CommutationTable& table,
         std::vector<PyRef>& arguments, WriteableFlags& flags) {
        // The fourth argument is converted here, after l_a, l_b and f_ijk, and its arrays join the
        // same `flags`, so they stay read-only until the call ends.
        const Basis basis =
            convert_argument("basis", [&] { return to_basis(arguments[3].get(), flags); });
        return gorvu::su_commutator(l_a, l_b, table, basis);
      });
}

PyObject* cross_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr Signature signature{"cross_py()", kProduct};
  return product_of_coefficients(
      signature, args, kwargs, to_commutation_table,
      [](const ComplexMatrix& l_a, const ComplexMatrix& l_b, const CommutationTable& table,
         std::vector<PyRef>&, WriteableFlags&) { return gorvu::cross(l_a, l_b, table); });
}

PyObject* dot_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr Signature signature{"dot_py()", kProduct};
  // Unlike the two products above, this one reads a table keyed by index triples with a bare
  // number as value, hence the other converter.
  return product_of_coefficients(
      signature, args, kwargs, to_coefficient_table,
      [](const ComplexMatrix& l_a, const ComplexMatrix& l_b, const CoefficientTable& table,
         std::vector<PyRef>&, WriteableFlags&) { return gorvu::dot(l_a, l_b, table); });
}

template <PyObject* (*Entry)(PyObject*, PyObject*, PyObject*)>
constexpr PyCFunction as_method() {
  // METH_KEYWORDS makes the interpreter call the pointer with three arguments although PyCFunction
  // is declared with two. The step through void (*)() keeps compilers from warning about
  // mismatched function types.
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Entry));
}

// Kept for the life of the process: the function objects point into this table.
PyMethodDef methods[] = {
    {"gen_sylvester", as_method<gen_sylvester_entry>(), METH_VARARGS | METH_KEYWORDS,
     "Generate matrix representation of su(d) via clock and shift"},
    {"gen_gellmann", as_method<gen_gellmann_entry>(), METH_VARARGS | METH_KEYWORDS,
     "Generate matrix representation of su(d) via Generalized Gellmann method"},
    {"gen_su2", as_method<gen_su2_entry>(), METH_VARARGS | METH_KEYWORDS,
     "Generate matrix representation of su(2) for spin j"},
    {"gen_sl2", as_method<gen_sl2_entry>(), METH_VARARGS | METH_KEYWORDS,
     "Generate matrix representation of sl(2) for spin j"},
    {"get_structure_constants", as_method<get_structure_constants_entry>(),
     METH_VARARGS | METH_KEYWORDS, "Find the commutation coefficients for matrices in su(d)"},
    {"get_d_coefficients", as_method<get_d_coefficients_entry>(), METH_VARARGS | METH_KEYWORDS,
     "Find the anti-commutation coefficients for matrices in su(d)"},
    {"su_commutator", as_method<su_commutator_entry>(), METH_VARARGS | METH_KEYWORDS,
     "Find the commutation result of two matrices, given the structure constants"},
    {"cross", as_method<cross_entry>(), METH_VARARGS | METH_KEYWORDS,
     "Compute the cross-product of two matrices of su(d), given the structure constants"},
    {"dot", as_method<dot_entry>(), METH_VARARGS | METH_KEYWORDS,
     "Compute the dot-product of two matrices of su(d), given the structure constants"},
};

// The method slot is null because create_module adds the functions itself; the method table has no
// terminating null entry and must not be put here. The size of 0 means that the module keeps no
// per-module state.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "gorvu", nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr};

void append_to_all(PyObject* all, PyObject* name) {
  if (PyList_Append(all, name) < 0) {
    // The pending error is turned into text and cleared first, since this failure travels as a
    // native one and not as the Python exception that caused it.
    fail("could not append __name__ to __all__: " + describe_pending_error());
  }
}

// Builds the module in order: an empty __all__ is attached first and then grows in place, starting
// with "__doc__" and followed by the functions in table order. Each local PyRef drops its own
// reference on a throw, so a failed import leaves no half-built module behind.
PyRef create_module() {
  PyRef module = checked(PyModule_Create2(&module_definition, PYTHON_API_VERSION));
  PyRef all = checked(PyList_New(0));
  if (PyObject_SetAttrString(module.get(), "__all__", all.get()) < 0) throw PythonError{};
  PyRef doc_name = checked(PyUnicode_FromString("__doc__"));
  append_to_all(all.get(), doc_name.get());
  PyRef empty = checked(PyUnicode_FromString(""));
  if (PyObject_SetAttrString(module.get(), "__doc__", empty.get()) < 0) throw PythonError{};

  PyRef module_name = checked(PyUnicode_FromString(PyModule_GetName(module.get())));
  for (PyMethodDef& method : methods) {
    // The module is passed as the function's self and its name as __module__; the function object
    // keeps the address of `method`, which is why the loop variable is a reference and not a copy.
    PyRef function = checked(PyCFunction_NewEx(&method, module.get(), module_name.get()));
    PyRef name = checked(PyObject_GetAttrString(function.get(), "__name__"));
    append_to_all(all.get(), name.get());
    if (PyObject_SetAttr(module.get(), name.get(), function.get()) < 0) throw PythonError{};
  }
  return module;
}

}  // namespace

}  // namespace gorvu::py

PyMODINIT_FUNC PyInit_gorvu() {
  try {
    // release() passes the one owned reference to the interpreter. A throw must be caught here,
    // because the import machinery that calls this function is C code and cannot unwind it.
    return gorvu::py::create_module().release();
  } catch (...) {
    gorvu::py::set_exception_for_current_failure();
    return nullptr;
  }
}
