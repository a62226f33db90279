// The module gorvu: a table with one row per Python function, and above it the body of each, which
// converts the arguments in parameter order, runs the routine and converts the result.

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "bindings/arguments.hpp"
#include "bindings/convert_arrays.hpp"
#include "bindings/convert_components.hpp"
#include "bindings/convert_matrices.hpp"
#include "bindings/convert_numpy_style.hpp"
#include "bindings/convert_operators.hpp"
#include "bindings/convert_symmetric.hpp"
#include "bindings/convert_tables.hpp"
#include "bindings/docstrings.hpp"
#include "bindings/errors.hpp"
#ifdef GORVU_TEST_HOOKS
#include "bindings/route_hooks.hpp"
#endif
#include "cartan/cartan.hpp"
#include "classify/classify.hpp"
#include "closure/lie_closure.hpp"
#include "coordinates/coordinates.hpp"
#include "decompose/decompose.hpp"
#include "generators/generators.hpp"
#include "operations/operations.hpp"
#include "strings/strings.hpp"
#include "tables/tables.hpp"
#include "tensors/tensors.hpp"

namespace gorvu::py {

namespace {

using Released = Call<Lock::Release>;
using Sized = Call<Lock::ReleaseWhenLarge>;

// A count that may be left out or given as None, such as max_dim.
template <Lock L>
std::optional<std::size_t> optional_count(const Call<L>& in, std::size_t position) {
  // An argument left out arrives as a null pointer and an explicit None as Py_None. Both give
  // nullopt, so the caller picks the default, while 0 goes through to_count like any other value.
  PyObject* value = in.object(position);
  if (value == nullptr || value == Py_None) return std::nullopt;
  return to_count(value, in.name(position));
}

// Sized bodies pass a Work estimate to run as well as the arguments, and their rows in kFunctions
// carry Lock::ReleaseWhenLarge. Released bodies pass none and carry Lock::Release. Keep the
// parameter type, the row's lock mode and the presence of the estimate in step when changing a
// body.
PyRef gen_sylvester_body(Sized& in) {
  const std::uint64_t d = in.size(0);
  return to_list(in.run(gen_sylvester, std::tuple{d}, Work{basis_work(d)}));
}

PyRef gen_gellmann_body(Sized& in) {
  const std::uint64_t d = in.size(0);
  return to_list(in.run(gen_gellmann, std::tuple{d}, Work{basis_work(d)}));
}

// j is read as a real number rather than a size, because spins such as 0.5 and 1.5 are
// half-integers. The estimate therefore comes from spin_work, not from the basis_work used for a
// dimension d.
PyRef gen_su2_body(Sized& in) {
  const double j = in.real(0);
  return to_list(in.run(gen_su2, std::tuple{j}, Work{spin_work(j)}));
}

PyRef gen_sl2_body(Sized& in) {
  const double j = in.real(0);
  return to_list(in.run(gen_sl2, std::tuple{j}, Work{spin_work(j)}));
}

// The converted basis is a temporary moved into the tuple, so it lives until the whole return
// expression is done. Unlike the bodies that pass std::cref, no local has to be kept for the
// routine.
PyRef get_structure_constants_body(Released& in) {
  return to_dict(in.run(get_structure_constants, std::tuple{in.basis(0)}));
}

PyRef get_d_coefficients_body(Released& in) {
  return to_dict(in.run(get_d_coefficients, std::tuple{in.basis(0)}));
}

// The four conversions are separate statements so that they run in parameter order: if both l_a
// and basis are bad, the error for l_a is the one raised. As function arguments their order would
// be up to the compiler.
PyRef su_commutator_body(Sized& in) {
  const ComplexMatrix l_a = in.complex_matrix(0);
  const ComplexMatrix l_b = in.complex_matrix(1);
  const CommutationTable f_ijk = in.commutation_table(2);
  const Basis basis = in.basis(3);
  // The estimate depends on the converted inputs, so it can only be made after the last
  // conversion.
  const Work work{su_commutator_work(l_a, l_b, f_ijk, basis)};
  // std::cref puts references in the tuple, which would otherwise copy the matrices, the table and
  // the basis. The locals must therefore outlive run, which they do because run has returned
  // before this body ends.
  return to_array(
      in.run(su_commutator,
             std::tuple{std::cref(l_a), std::cref(l_b), std::cref(f_ijk), std::cref(basis)}, work));
}

PyRef cross_body(Sized& in) {
  const ComplexMatrix l_a = in.complex_matrix(0);
  const ComplexMatrix l_b = in.complex_matrix(1);
  // cross reads f_ijk as a CommutationTable, whereas dot reads its argument of the same name as a
  // CoefficientTable. The two conversions are not interchangeable.
  const CommutationTable f_ijk = in.commutation_table(2);
  const Work work{cross_work(l_a, l_b, f_ijk)};
  return to_array(
      in.run(cross, std::tuple{std::cref(l_a), std::cref(l_b), std::cref(f_ijk)}, work));
}

PyRef dot_body(Sized& in) {
  const ComplexMatrix l_a = in.complex_matrix(0);
  const ComplexMatrix l_b = in.complex_matrix(1);
  const CoefficientTable f_ijk = in.coefficient_table(2);
  const Work work{dot_work(l_a, l_b, f_ijk)};
  return to_array(in.run(dot, std::tuple{std::cref(l_a), std::cref(l_b), std::cref(f_ijk)}, work));
}

// ---- the functions beyond __all__: NumPy's conventions, arrays in and out ----------------------

PyRef structure_tensor_body(Released& in) {
  // Argument 1 is the optional d. It may be null here and is handed on as it is, so to_operators
  // has to cope with a missing d.
  const Operators basis = to_operators(in.object(0), in.name(0), in.object(1));
  // The tuple holds only the basis, and run supplies the trailing poll. The lambda fixes the exact
  // parameter types that run calls with.
  const auto routine = [](const OperatorList& b, const Poll& poll) {
    return structure_tensor(b, poll);
  };
  return to_tensor_arrays(in.run(routine, std::tuple{std::cref(basis.list)}));
}

PyRef d_tensor_body(Released& in) {
  const Operators basis = to_operators(in.object(0), in.name(0), in.object(1));
  const auto routine = [](const OperatorList& b, const Poll& poll) { return d_tensor(b, poll); };
  return to_tensor_arrays(in.run(routine, std::tuple{std::cref(basis.list)}));
}

// Here the vectors stand in columns: rows is the index the tensor runs over and columns the number
// of pairs to contract. combine_body reads its stacked coefficients the other way round, one
// vector per row.
PyRef contract_body(Sized& in) {
  const TensorArrays tensor = to_tensor(in.object(0), in.name(0));
  const Vectors a = to_vectors(in.object(1), in.name(1));
  const Vectors b = to_vectors(in.object(2), in.name(2));
  // The number of dimensions is compared as well as the sizes, so a 1-D and a 2-D argument are not
  // taken as equal even where their row and column counts agree.
  if (a.dimensions != b.dimensions || a.rows != b.rows || a.columns != b.columns) {
    raise(PyExc_ValueError, "a and b must have the same shape");
  }
  // The tensor's indices select rows of a and b, so they are checked before the routine runs.
  // Checking against a.rows covers b too, since the shapes were found equal just above.
  require_indices_below(tensor, a.rows, "vectors");
  const Work work{contract_work(tensor.view, a.columns)};
  const auto routine = [](const TensorView& t, const Vectors& x, const Vectors& y,
                          const Poll& poll) {
    return contract(t, x.values, y.values, x.rows, x.columns, poll);
  };
  // The result takes the shape of the inputs: the span below covers only the first a.dimensions
  // entries. With 8 rows and 5 columns a 2-D input gives (8, 5), and a single vector of 8 values
  // gives (8,).
  const std::array<std::size_t, 2> shape{a.rows, a.columns};
  return to_array(
      in.run(routine, std::tuple{std::cref(tensor.view), std::cref(a), std::cref(b)}, work),
      std::span(shape.data(), static_cast<std::size_t>(a.dimensions)));
}

// Takes exactly one vector, unlike contract, and returns an n by n matrix with n = a.rows. The
// routine's values are laid out column by column, hence the column-major conversion at the end.
PyRef adjoint_body(Sized& in) {
  const TensorArrays tensor = to_tensor(in.object(0), in.name(0));
  const Vectors a = to_vectors(in.object(1), in.name(1));
  if (a.dimensions != 1) raise(PyExc_ValueError, "a must be one vector of shape (n,)");
  require_indices_below(tensor, a.rows, "a vector");
  const Work work{adjoint_work(tensor.view, a.rows)};
  const auto routine = [](const TensorView& t, const Vectors& x, const Poll& poll) {
    return adjoint(t, x.values, poll);
  };
  return to_column_major_array(
      in.run(routine, std::tuple{std::cref(tensor.view), std::cref(a)}, work), a.rows, a.rows);
}

PyRef killing_form_body(Sized& in) {
  const TensorArrays tensor = to_tensor(in.object(0), in.name(0));
  const bool n_given = in.object(1) != nullptr && in.object(1) != Py_None;
  // The tensor has to be converted first, because its index_bound is the default when n is left
  // out or None. A given n replaces it and must still pass the index check below, since it also
  // sets the size of the n by n result.
  const std::size_t n = n_given ? to_count(in.object(1), in.name(1)) : tensor.index_bound;
  require_indices_below(tensor, n, "an algebra");
  const Work work{adjoint_work(tensor.view, n)};
  const std::array<std::size_t, 2> shape{n, n};
  return to_array(in.run(killing_form, std::tuple{std::cref(tensor.view), n}, work), shape);
}

// In this function max_dim is argument 1 and d argument 2, while classify and commutant have them
// the other way round. The positions used here must follow the row in kFunctions. d is read
// together with the generators, ahead of max_dim.
PyRef lie_closure_body(Released& in) {
  const Operators generators = to_operators(in.object(0), in.name(0), in.object(2));
  const std::optional<std::size_t> max_dim = optional_count(in, 1);
  const auto routine = [](const OperatorList& g, std::optional<std::size_t> most,
                          const Poll& poll) { return lie_closure(g, most, poll); };
  // The generators' matrix_form goes along to the conversion, so the form in which the operators
  // came in decides the form of the closure that goes back.
  return to_python(in.run(routine, std::tuple{std::cref(generators.list), max_dim}),
                   generators.matrix_form);
}

PyRef expand_body(Sized& in) {
  // The basis is converted before the targets although it is the second parameter, because the
  // targets are converted against basis.list. With both arguments bad, the error is therefore the
  // one about the basis.
  const Operators basis = to_operators(in.object(1), in.name(1), in.object(2));
  const ExpandedTargets targets = to_expansion_targets(in.object(0), basis.list, in.object(2));
  // The result array is created before run, while the interpreter lock is held. The routine then
  // writes only through the plain span coefficients.values and touches no Python object, and the
  // array stays alive through the reference held in coefficients.
  NewArray coefficients = new_complex_array(targets.shape());
  const auto routine = [](const OperatorList& b, const ExpansionTargets& t, std::span<Complex> out,
                          const Poll& poll) { expand(b, t, out, poll); };
  in.run(routine,
         std::tuple{std::cref(basis.list), std::cref(targets.targets), coefficients.values},
         Work{expand_work(basis.list, targets.count)});
  // The array is a member of a local, not a local itself, so the return would not move it without
  // std::move.
  return std::move(coefficients.array);
}

PyRef combine_body(Sized& in) {
  const Vectors coefficients = to_vectors(in.object(0), in.name(0), "(N,) or (m, N)");
  const Operators basis = to_operators(in.object(1), in.name(1), in.object(2));
  // one vector (N,) or m vectors (m, N)
  const bool stacked = coefficients.dimensions == 2;
  // Reduces both input shapes to count vectors of n values. Shape (8,) gives count 1 and n 8,
  // shape (5, 8) gives count 5 and n 8, and either one needs a basis of 8 operators.
  const std::size_t count = stacked ? coefficients.rows : 1;
  const std::size_t n = stacked ? coefficients.columns : coefficients.rows;
  const bool strings = std::holds_alternative<SumsOfStrings>(basis.list);
  if (n != operator_count(basis.list)) {
    raise(PyExc_ValueError,
          "coefficients has " + std::to_string(n) + " values per vector, but the basis has " +
              std::to_string(operator_count(basis.list)) + (strings ? " terms" : " matrices"));
  }
  const std::span<const Complex> values = coefficients.values;
  const Work work{combine_work(basis.list, count)};
  // Strings and sparse matrices have no array that could be laid out beforehand, so the routine
  // returns its sums as an OperatorList and Python objects are made from them once run is over.
  // Dense matrices take the path further down.
  if (strings || basis.matrix_form.sparse) {
    const auto routine = [](const OperatorList& b, std::span<const Complex> c, std::size_t rows,
                            const Poll& poll) { return combine(b, c, rows, poll); };
    const OperatorList sums =
        in.run(routine, std::tuple{std::cref(basis.list), values, count}, work);
    // One input vector gives one operator, picked by index 0, and not a list of length one. The
    // same rule makes the array path below drop its leading axis.
    return stacked ? to_python(sums, basis.matrix_form) : to_python(sums, 0, basis.matrix_form);
  }
  // NumPy arrays: written in place into the result
  const SparseBasis& matrices = std::get<SparseBasis>(basis.list);
  const std::size_t d = matrices.dimension();
  const std::array<std::size_t, 3> shape{count, d, d};
  // For d = 4, five stacked vectors give an array of shape (5, 4, 4). A single vector has the
  // shape {1, 4, 4} here, and subspan(1) cuts it to (4, 4). The number of values is the same
  // either way, so the routine needs no special case.
  NewArray sums = new_complex_array(stacked ? std::span(shape) : std::span(shape).subspan(1));
  // This overload of combine writes into out, where the one above returns its sums. The lambdas
  // are needed to choose between them, since an overloaded name cannot be passed to run by itself.
  const auto routine = [](const SparseBasis& b, std::span<const Complex> c, std::size_t rows,
                          std::span<Complex> out,
                          const Poll& poll) { combine(b, c, rows, out, poll); };
  in.run(routine, std::tuple{std::cref(matrices), values, count, sums.values}, work);
  return std::move(sums.array);
}

PyRef to_matrix_body(Released& in) {
  // The form is worked out from d before the term is converted, because reading the term depends
  // on it. An error in d is thus raised ahead of one in term.
  const StringForm form = to_string_form(in.object(1));
  const StringSums sum = to_string_sum(in.object(0), in.name(0), form);
  // PyObject_IsTrue may run Python code and returns 1, 0 or -1. The check that follows throws on
  // -1 with the exception still pending, so after it dense is 0 or 1. Leaving the argument out
  // counts as false, and so does None.
  const int dense = in.object(2) != nullptr ? PyObject_IsTrue(in.object(2)) : 0;
  check(dense);
  const auto routine = [](const StringSums& s, const StringForm& f, const Poll& poll) {
    return matrix_of_sum(f, s.strings, s.sums[0], poll);
  };
  return to_matrix_object(in.run(routine, std::tuple{std::cref(sum), std::cref(form)}), dense == 1);
}

PyRef to_strings_body(Released& in) {
  // Strings and dicts are turned away before the wrapping below, so that the message names the
  // type that was passed, for instance "not 'dict'".
  if (PyUnicode_Check(in.object(0)) || PyDict_Check(in.object(0))) {
    raise(PyExc_TypeError, "matrix must be a 2-D array or a SciPy sparse matrix, not '" +
                               std::string(Py_TYPE(in.object(0))->tp_name) + "'");
  }
  // to_sparse_basis takes a sequence of matrices, so the one matrix is wrapped in a tuple. The 0
  // in the return below picks its result out again.
  PyRef single = check(PyTuple_Pack(1, in.object(0)));
  const SparseBasis matrix = to_sparse_basis(single.get(), "matrix");
  const StringForm form = to_string_form(in.object(1));
  const auto routine = [](const SparseBasis& m, const StringForm& f, const Poll& poll) {
    return strings_of_matrix(f, m, poll);
  };
  return to_string_dict(in.run(routine, std::tuple{std::cref(matrix), std::cref(form)}), 0, form);
}

PyRef decompose_body(Released& in) {
  const Operators algebra = to_operators(in.object(0), in.name(0), in.object(1));
  const auto routine = [](const OperatorList& a, const Poll& poll) { return decompose(a, poll); };
  return to_components(in.run(routine, std::tuple{std::cref(algebra.list)}), algebra.matrix_form);
}

PyRef classify_body(Released& in) {
  const Operators generators = to_operators(in.object(0), in.name(0), in.object(1));
  const std::optional<std::size_t> max_dim = optional_count(in, 2);
  const auto routine = [](const OperatorList& g, std::optional<std::size_t> most,
                          const Poll& poll) { return classify(g, most, poll); };
  return to_parts(in.run(routine, std::tuple{std::cref(generators.list), max_dim}));
}

// ---- symmetric spaces and symmetries ------------------------------------------------------------

// The algebra's elements followed by their images under the involution, named or called.
Operators with_involution(Released& in) {
  // The result has the n elements first and their n images after them, in one list;
  // cartan_decomposition_body relies on this layout. p, q and wire are converted before the kind
  // of involution is looked at, so a malformed one fails even with a callable.
  PyObject* algebra = in.object(0);
  PyObject* involution = in.object(1);
  require_sequence(algebra, in.name(0));
  const std::optional<std::size_t> p = optional_count(in, 3);
  const std::optional<std::size_t> q = optional_count(in, 4);
  const std::optional<std::size_t> wire = optional_count(in, 5);
  // The string test comes first, so a str subclass that is also callable is taken as a name.
  if (PyUnicode_Check(involution)) {
    const Involution chosen{to_involution_name(involution), p, q, wire};
    Operators elements = to_operators(algebra, in.name(0), in.object(2));
    // The images are computed from the already converted elements, so no Python function is called
    // for a named involution. The result keeps the matrix form of the elements.
    return {with_images(elements.list, chosen), elements.matrix_form};
  }
  if (PyCallable_Check(involution)) {
    // This asks whether a value was given, not whether it is nonzero: p=0 together with a callable
    // is refused as well, while p=None passes.
    if (p || q || wire) raise(PyExc_TypeError, "p, q and wire apply to named involutions");
    // The callable is Python code, so it has to run here, under the interpreter lock and before
    // the routine starts. Elements and images are then converted as one list, which gives them a
    // common d and a common matrix form.
    PyRef list = with_called_images(algebra, involution);
    return to_operators(list.get(), in.name(0), in.object(2));
  }
  raise(PyExc_TypeError, std::string("involution must be a name or a callable, not '") +
                             Py_TYPE(involution)->tp_name + "'");
}

PyRef cartan_decomposition_body(Released& in) {
  const Operators given = with_involution(in);
  // Half of the list is the algebra itself: 15 elements come with 15 images, so 30 operators give
  // count 15, and the images begin at index 15.
  const std::size_t count = operator_count(given.list) / 2;
  const auto routine = [count](const OperatorList& a, const Poll& poll) {
    return cartan_decomposition(a, count, poll);
  };
  return to_split(in.run(routine, std::tuple{std::cref(given.list)}), given.matrix_form);
}

PyRef horizontal_cartan_subalgebra_body(Released& in) {
  require_sequence(in.object(0), in.name(0));
  require_sequence(in.object(1), in.name(1));
  // The routine receives one flat list, and k_count marks where k ends and m begins. With 6
  // operators in k and 9 in m, indices 0 to 5 are k and 6 to 14 are m.
  const std::size_t k_count = length_of(in.object(0));
  // Joining before converting puts k and m through one to_operators call, so that they share one d
  // and one matrix form. Errors therefore name the argument as "k and m".
  PyRef list = joined({in.object(0), in.object(1)});
  const Operators given = to_operators(list.get(), "k and m", in.object(2));
  const auto routine = [k_count](const OperatorList& k_and_m, const Poll& poll) {
    return horizontal_cartan_subalgebra(k_and_m, k_count, poll);
  };
  return to_horizontal(in.run(routine, std::tuple{std::cref(given.list)}), given.matrix_form);
}

PyRef kak_body(Released& in) {
  require_sequence(in.object(1), in.name(1));
  require_sequence(in.object(2), in.name(2));
  const std::size_t k_count = length_of(in.object(1));
  PyRef hamiltonian = one_item(in.object(0));
  // The order is fixed: the Hamiltonian at index 0, then k, then a. With 6 operators in k and 3 in
  // a, k takes indices 1 to 6 and a takes 7 to 9. k_count is 6 and does not include the
  // Hamiltonian.
  PyRef list = joined({hamiltonian.get(), in.object(1), in.object(2)});
  const Operators given = to_operators(list.get(), "hamiltonian, k and a", in.object(3));
  const auto routine = [k_count](const OperatorList& operators, const Poll& poll) {
    return kak(operators, k_count, poll);
  };
  return to_kak(in.run(routine, std::tuple{std::cref(given.list)}), given.matrix_form);
}

// The largest commutant listed element by element unless max_dim says otherwise.
constexpr std::size_t kDefaultCommutantSize = 4096;

PyRef commutant_body(Released& in) {
  require_sequence(in.object(0), in.name(0));
  const Operators given = to_operators(in.object(0), in.name(0), in.object(1));
  // Both a missing max_dim and None mean 4096 here. lie_closure and classify instead pass the
  // empty optional on to their routines.
  const std::size_t max_dim = optional_count(in, 2).value_or(kDefaultCommutantSize);
  const auto routine = [max_dim](const OperatorList& g, const Poll& poll) {
    return commutant(g, max_dim, poll);
  };
  return to_commutant(in.run(routine, std::tuple{std::cref(given.list)}), given.matrix_form);
}

// Every function of the module; those named in __all__ are listed there in this order.
constexpr auto kFunctions = std::to_array<FunctionRow>({
    {"gen_sylvester",
     Listing::InAll,
     "gen_sylvester_py()",
     {{{"d"}}},
     "Generate matrix representation of su(d) via clock and shift",
     Lock::ReleaseWhenLarge,
     gen_sylvester_body},
    {"gen_gellmann",
     Listing::InAll,
     "gen_gellmann_py()",
     {{{"d"}}},
     "Generate matrix representation of su(d) via Generalized Gellmann method",
     Lock::ReleaseWhenLarge,
     gen_gellmann_body},
    {"gen_su2",
     Listing::InAll,
     "gen_su_py()",
     {{{"j"}}},
     "Generate matrix representation of su(2) for spin j",
     Lock::ReleaseWhenLarge,
     gen_su2_body},
    {"gen_sl2",
     Listing::InAll,
     "gen_sl_py()",
     {{{"j"}}},
     "Generate matrix representation of sl(2) for spin j",
     Lock::ReleaseWhenLarge,
     gen_sl2_body},
    {"get_structure_constants",
     Listing::InAll,
     "get_structure_constants_py()",
     {{{"basis"}}},
     "Find the commutation coefficients for matrices in su(d)",
     Lock::Release,
     get_structure_constants_body},
    {"get_d_coefficients",
     Listing::InAll,
     "get_d_coefficients_py()",
     {{{"basis"}}},
     "Find the anti-commutation coefficients for matrices in su(d)",
     Lock::Release,
     get_d_coefficients_body},
    {"su_commutator",
     Listing::InAll,
     "su_commutator_py()",
     {{{"l_a"}, {"l_b"}, {"f_ijk"}, {"basis"}}},
     "Find the commutation result of two matrices, given the structure constants",
     Lock::ReleaseWhenLarge,
     su_commutator_body},
    {"cross",
     Listing::InAll,
     "cross_py()",
     {{{"l_a"}, {"l_b"}, {"f_ijk"}}},
     "Compute the cross-product of two matrices of su(d), given the structure constants",
     Lock::ReleaseWhenLarge,
     cross_body},
    {"dot",
     Listing::InAll,
     "dot_py()",
     {{{"l_a"}, {"l_b"}, {"f_ijk"}}},
     "Compute the dot-product of two matrices of su(d), given the structure constants",
     Lock::ReleaseWhenLarge,
     dot_body},
    {"structure_tensor",
     Listing::AttributeOnly,
     "structure_tensor()",
     {{{"basis"}, {"d", false}}},
     docs::kStructureTensor,
     Lock::Release,
     structure_tensor_body},
    {"d_tensor",
     Listing::AttributeOnly,
     "d_tensor()",
     {{{"basis"}, {"d", false}}},
     docs::kDTensor,
     Lock::Release,
     d_tensor_body},
    {"contract",
     Listing::AttributeOnly,
     "contract()",
     {{{"tensor"}, {"a"}, {"b"}}},
     docs::kContract,
     Lock::ReleaseWhenLarge,
     contract_body},
    {"adjoint",
     Listing::AttributeOnly,
     "adjoint()",
     {{{"tensor"}, {"a"}}},
     docs::kAdjoint,
     Lock::ReleaseWhenLarge,
     adjoint_body},
    {"lie_closure",
     Listing::AttributeOnly,
     "lie_closure()",
     {{{"generators"}, {"max_dim", false}, {"d", false}}},
     docs::kLieClosure,
     Lock::Release,
     lie_closure_body},
    {"expand",
     Listing::AttributeOnly,
     "expand()",
     {{{"matrices"}, {"basis"}, {"d", false}}},
     docs::kExpand,
     Lock::ReleaseWhenLarge,
     expand_body},
    {"combine",
     Listing::AttributeOnly,
     "combine()",
     {{{"coefficients"}, {"basis"}, {"d", false}}},
     docs::kCombine,
     Lock::ReleaseWhenLarge,
     combine_body},
    {"to_matrix",
     Listing::AttributeOnly,
     "to_matrix()",
     {{{"term"}, {"d", false}, {"dense", false}}},
     docs::kToMatrix,
     Lock::Release,
     to_matrix_body},
    {"to_strings",
     Listing::AttributeOnly,
     "to_strings()",
     {{{"matrix"}, {"d", false}}},
     docs::kToStrings,
     Lock::Release,
     to_strings_body},
    {"killing_form",
     Listing::AttributeOnly,
     "killing_form()",
     {{{"tensor"}, {"n", false}}},
     docs::kKillingForm,
     Lock::ReleaseWhenLarge,
     killing_form_body},
    {"decompose",
     Listing::AttributeOnly,
     "decompose()",
     {{{"algebra"}, {"d", false}}},
     docs::kDecompose,
     Lock::Release,
     decompose_body},
    {"classify",
     Listing::AttributeOnly,
     "classify()",
     {{{"generators"}, {"d", false}, {"max_dim", false}}},
     docs::kClassify,
     Lock::Release,
     classify_body},
    {"cartan_decomposition",
     Listing::AttributeOnly,
     "cartan_decomposition()",
     {{{"algebra"}, {"involution"}, {"d", false}, {"p", false}, {"q", false}, {"wire", false}}},
     docs::kCartanDecomposition,
     Lock::Release,
     cartan_decomposition_body},
    {"horizontal_cartan_subalgebra",
     Listing::AttributeOnly,
     "horizontal_cartan_subalgebra()",
     {{{"k"}, {"m"}, {"d", false}}},
     docs::kHorizontalCartanSubalgebra,
     Lock::Release,
     horizontal_cartan_subalgebra_body},
    {"kak",
     Listing::AttributeOnly,
     "kak()",
     {{{"hamiltonian"}, {"k"}, {"a"}, {"d", false}}},
     docs::kKak,
     Lock::Release,
     kak_body},
    {"commutant",
     Listing::AttributeOnly,
     "commutant()",
     {{{"generators"}, {"d", false}, {"max_dim", false}}},
     docs::kCommutant,
     Lock::Release,
     commutant_body},
#ifdef GORVU_TEST_HOOKS
    {"_pair_tensor",
     Listing::AttributeOnly,
     "_pair_tensor()",
     {{{"basis"}, {"kind"}, {"route"}}},
     "Private: the pair tensor through a forced route, and the route taken.",
     Lock::Release,
     pair_tensor_body},
    {"_expand_targets",
     Listing::AttributeOnly,
     "_expand_targets()",
     {{{"basis"}, {"targets"}, {"route"}}},
     "Private: least-squares coefficients of targets through a forced route, and the route taken.",
     Lock::Release,
     expand_targets_body},
#endif
});

// The interpreter tells a function only its arguments, so each row gets its own C entry point.
template <std::size_t Row>
PyObject* entry(PyObject*, PyObject* args, PyObject* kwargs) noexcept {
  // The row is a template argument because the C signature has no room for it. kwargs may be null
  // when a call has no keywords. The function is noexcept, so an exception that got out of call
  // would terminate the process; failures have to come back as NULL with a Python exception set.
  return call(kFunctions[Row], args, kwargs);
}

// Expands to &entry<0>, &entry<1> and so on, one per row. kEntries[f] thus belongs to
// kFunctions[f], and a new row gets its entry point without a change here.
template <std::size_t... Rows>
constexpr auto entries_of(std::index_sequence<Rows...>) {
  return std::array{&entry<Rows>...};
}
constexpr auto kEntries = entries_of(std::make_index_sequence<kFunctions.size()>{});

// Kept for the life of the process: the function objects point into it.
std::array<PyMethodDef, kFunctions.size()> method_records;

// The method table is left null because create_module adds the functions itself, filling __all__
// as it goes. The definition must be static and writable, since the interpreter keeps a pointer to
// it and updates it.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "gorvu", nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr};

PyRef create_module() {
  PyRef module = check(PyModule_Create2(&module_definition, PYTHON_API_VERSION));
  PyRef all = check(PyList_New(0), OnFailure::BuildFailed);
  // The module refers to this same list object, so the names appended later show up in __all__
  // without setting it again. It ends up as "__doc__" followed by the InAll rows in table order.
  check(PyObject_SetAttrString(module.get(), "__all__", all.get()));
  PyRef doc_name = check(PyUnicode_FromString("__doc__"), OnFailure::BuildFailed);
  check(PyList_Append(all.get(), doc_name.get()), "could not append __name__ to __all__");
  PyRef empty = check(PyUnicode_FromString(""), OnFailure::BuildFailed);
  check(PyObject_SetAttrString(module.get(), "__doc__", empty.get()));
  PyRef version = check(PyUnicode_FromString(GORVU_VERSION), OnFailure::BuildFailed);
  check(PyObject_SetAttrString(module.get(), "__version__", version.get()));

  // The names are prepared before the first function object is made, so no function can be called
  // ahead of that.
  intern_parameter_names(kFunctions);
  // Passed to each function object as its module name, which Python code sees as __module__.
  PyRef module_name = check(PyUnicode_FromString(PyModule_GetName(module.get())));
  for (std::size_t f = 0; f < kFunctions.size(); ++f) {
    const FunctionRow& row = kFunctions[f];
    // The record must be complete before its address is taken below. The flags make the
    // interpreter call with self, args and kwargs, which matches entry; other flags would call it
    // through the wrong signature. The cast passes through void (*)() because a direct cast
    // between unlike function types draws compiler warnings.
    method_records[f] = {row.name,
                         reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(kEntries[f])),
                         METH_VARARGS | METH_KEYWORDS, row.doc};
    // The function object keeps the address of the record rather than a copy, which is why the
    // records are in static storage. The module becomes its self argument, which entry ignores.
    PyRef function = check(PyCFunction_NewEx(&method_records[f], module.get(), module_name.get()));
    PyRef name = check(PyObject_GetAttrString(function.get(), "__name__"));
    // Rows marked AttributeOnly skip this step but are still set on the module below: gorvu.expand
    // works, while "from gorvu import *" does not bring it in.
    if (row.listing == Listing::InAll) {
      check(PyList_Append(all.get(), name.get()), "could not append __name__ to __all__");
    }
    check(PyObject_SetAttr(module.get(), name.get(), function.get()));
  }
  return module;
}

}  // namespace

}  // namespace gorvu::py

PyMODINIT_FUNC PyInit_gorvu() {
  try {
    // release hands the only owned reference to the interpreter. If a step of create_module
    // throws, the PyRef has already dropped the half-built module during unwinding.
    return gorvu::py::create_module().release();
  } catch (...) {
    // A C++ exception must not cross into the C code that called this function. The import instead
    // fails with the Python exception that failed_call sets, signalled by the NULL it returns.
    return gorvu::py::failed_call();
  }
}
