// The module gorvu: a table with one row per Python function, and above it the body of each, which
// converts the arguments in parameter order, runs the routine and converts the result.

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "bindings/arguments.hpp"
#include "bindings/convert_arrays.hpp"
#include "bindings/convert_components.hpp"
#include "bindings/convert_matrices.hpp"
#include "bindings/convert_numpy_style.hpp"
#include "bindings/convert_strings.hpp"
#include "bindings/convert_tables.hpp"
#include "bindings/docstrings.hpp"
#include "bindings/errors.hpp"
#include "bindings/route_hooks.hpp"
#include "cartan/cartan.hpp"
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

double squared(double x) { return x * x; }

// d^2 - 1 matrices of d^2 entries.
Work basis_work(std::uint64_t d) { return {squared(squared(static_cast<double>(d)))}; }

// Three matrices of (2j + 1)^2 entries.
Work spin_work(double j) { return {3.0 * squared((j + j) + 1.0)}; }

// The pairs (i, j) that a walk over a table of commutation coefficients looks at.
double pairs_looked_at(const ComplexMatrix& l_a, const ComplexMatrix& l_b, std::size_t entries) {
  return std::min(static_cast<double>(l_a.size()) * static_cast<double>(l_b.size()),
                  static_cast<double>(entries));
}

PyRef gen_sylvester_body(Sized& in) {
  const std::uint64_t d = in.size(0);
  return to_list(in.run(gen_sylvester, std::tuple{d}, basis_work(d)));
}

PyRef gen_gellmann_body(Sized& in) {
  const std::uint64_t d = in.size(0);
  return to_list(in.run(gen_gellmann, std::tuple{d}, basis_work(d)));
}

PyRef gen_su2_body(Sized& in) {
  const double j = in.real(0);
  return to_list(in.run(gen_su2, std::tuple{j}, spin_work(j)));
}

PyRef gen_sl2_body(Sized& in) {
  const double j = in.real(0);
  return to_list(in.run(gen_sl2, std::tuple{j}, spin_work(j)));
}

PyRef get_structure_constants_body(Released& in) {
  return to_dict(in.run(get_structure_constants, std::tuple{in.basis(0)}));
}

PyRef get_d_coefficients_body(Released& in) {
  return to_dict(in.run(get_d_coefficients, std::tuple{in.basis(0)}));
}

PyRef su_commutator_body(Sized& in) {
  const ComplexMatrix l_a = in.complex_matrix(0);
  const ComplexMatrix l_b = in.complex_matrix(1);
  const CommutationTable f_ijk = in.commutation_table(2);
  const Basis basis = in.basis(3);
  // each term adds a basis matrix of n x n entries
  const double n = basis.empty() ? 0.0 : static_cast<double>(basis[0].rows());
  const Work work{static_cast<double>(f_ijk.size()) +
                  pairs_looked_at(l_a, l_b, f_ijk.size()) * (1.0 + n * n)};
  return to_array(
      in.run(su_commutator,
             std::tuple{std::cref(l_a), std::cref(l_b), std::cref(f_ijk), std::cref(basis)}, work));
}

PyRef cross_body(Sized& in) {
  const ComplexMatrix l_a = in.complex_matrix(0);
  const ComplexMatrix l_b = in.complex_matrix(1);
  const CommutationTable f_ijk = in.commutation_table(2);
  const Work work{static_cast<double>(f_ijk.size()) + pairs_looked_at(l_a, l_b, f_ijk.size())};
  return to_array(
      in.run(cross, std::tuple{std::cref(l_a), std::cref(l_b), std::cref(f_ijk)}, work));
}

PyRef dot_body(Sized& in) {
  const ComplexMatrix l_a = in.complex_matrix(0);
  const ComplexMatrix l_b = in.complex_matrix(1);
  const CoefficientTable f_ijk = in.coefficient_table(2);
  // every triple (i, j, k) is looked up in six arrangements, or the table is walked
  const double entries = static_cast<double>(f_ijk.size());
  const double triples = static_cast<double>(l_a.size()) * static_cast<double>(l_b.size()) *
                         static_cast<double>(l_a.rows());
  const Work work{entries + std::min(6.0 * triples, 8.0 * entries)};
  return to_array(in.run(dot, std::tuple{std::cref(l_a), std::cref(l_b), std::cref(f_ijk)}, work));
}

// ---- the functions beyond __all__: NumPy's conventions, arrays in and out ----------------------

PyRef structure_tensor_body(Released& in) {
  const MatricesOrStrings basis = to_matrices_or_strings(in.object(0), "basis", in.object(1));
  if (basis.strings) {
    return to_tensor_arrays(in.run(string_structure_tensor,
                                   std::tuple{std::cref(*basis.strings), std::cref(basis.form)}));
  }
  return to_tensor_arrays(in.run(structure_tensor, std::tuple{std::cref(*basis.matrices)}));
}

PyRef d_tensor_body(Released& in) {
  const MatricesOrStrings basis = to_matrices_or_strings(in.object(0), "basis", in.object(1));
  if (basis.strings) {
    return to_tensor_arrays(
        in.run(string_d_tensor, std::tuple{std::cref(*basis.strings), std::cref(basis.form)}));
  }
  return to_tensor_arrays(in.run(d_tensor, std::tuple{std::cref(*basis.matrices)}));
}

PyRef contract_body(Sized& in) {
  const TensorArrays tensor = to_tensor(in.object(0), "tensor");
  const Vectors a = to_vectors(in.object(1), "a");
  const Vectors b = to_vectors(in.object(2), "b");
  if (a.dimensions != b.dimensions || a.rows != b.rows || a.columns != b.columns) {
    raise(PyExc_ValueError, "a and b must have the same shape");
  }
  require_indices_below(tensor, a.rows, "vectors");
  const Work work{static_cast<double>(tensor.view.size()) * static_cast<double>(a.columns)};
  const auto routine = [](const TensorView& t, const Vectors& x, const Vectors& y,
                          const Poll& poll) {
    return contract(t, x.values, y.values, x.rows, x.columns, poll);
  };
  const std::array<std::size_t, 2> shape{a.rows, a.columns};
  return to_array(
      in.run(routine, std::tuple{std::cref(tensor.view), std::cref(a), std::cref(b)}, work),
      std::span(shape.data(), static_cast<std::size_t>(a.dimensions)));
}

PyRef adjoint_body(Sized& in) {
  const TensorArrays tensor = to_tensor(in.object(0), "tensor");
  const Vectors a = to_vectors(in.object(1), "a");
  if (a.dimensions != 1) raise(PyExc_ValueError, "a must be one vector of shape (n,)");
  require_indices_below(tensor, a.rows, "a vector");
  const Work work{static_cast<double>(tensor.view.size()) + squared(static_cast<double>(a.rows))};
  const auto routine = [](const TensorView& t, const Vectors& x, const Poll& poll) {
    return adjoint(t, x.values, poll);
  };
  return to_column_major_array(
      in.run(routine, std::tuple{std::cref(tensor.view), std::cref(a)}, work), a.rows, a.rows);
}

PyRef killing_form_body(Sized& in) {
  const TensorArrays tensor = to_tensor(in.object(0), "tensor");
  const bool n_given = in.object(1) != nullptr && in.object(1) != Py_None;
  const std::size_t n = n_given ? to_count(in.object(1), "n") : tensor.index_bound;
  const Work work{static_cast<double>(tensor.view.size()) + squared(static_cast<double>(n))};
  const std::array<std::size_t, 2> shape{n, n};
  return to_array(in.run(killing_form, std::tuple{std::cref(tensor.view), n}, work), shape);
}

PyRef lie_closure_body(Released& in) {
  const MatricesOrStrings generators =
      to_matrices_or_strings(in.object(0), "generators", in.object(2));
  std::optional<std::size_t> max_dim;
  if (in.object(1) != nullptr && in.object(1) != Py_None) {
    max_dim = to_count(in.object(1), "max_dim");
  }
  if (generators.strings) {
    return to_string_dicts(
        in.run(string_lie_closure,
               std::tuple{std::cref(*generators.strings), std::cref(generators.form), max_dim}),
        generators.form);
  }
  const SparseBasis basis =
      in.run(lie_closure, std::tuple{std::cref(*generators.matrices), max_dim});
  return to_matrix_list(basis, generators.matrix_form);
}

// Sums of strings to expand in a basis of sums of strings: one term (a str or a mapping) or a
// sequence of terms, on the sites of the basis.
PyRef expand_strings_body(Sized& in, const MatricesOrStrings& basis) {
  PyObject* object = in.object(0);
  const bool one = PyUnicode_Check(object) || !PySequence_Check(object);
  const StringSums targets = [&] {
    if (one) return to_string_sum(object, "matrices", basis.form);
    PyRef first = PyRef::steal(PySequence_GetItem(object, 0));
    if (!first || !is_term(first.get())) {
      PyErr_Clear();
      raise(PyExc_TypeError, "matrices must be strings or sums of strings, as the basis is");
    }
    return std::move(*to_matrices_or_strings(object, "matrices", in.object(2)).strings);
  }();
  const StringSet& strings = basis.strings->strings;
  if (targets.strings.sites() != strings.sites()) {
    raise(PyExc_ValueError, "matrices are strings of " + std::to_string(targets.strings.sites()) +
                                " sites, but the basis strings have " +
                                std::to_string(strings.sites()));
  }
  const std::size_t n = basis.strings->sums.size();
  const std::array<std::size_t, 2> shape{targets.sums.size(), n};
  NewArray coefficients = new_complex_array(one ? std::span(shape).subspan(1) : std::span(shape));
  double work = 0.0;
  for (const StringSum& sum : basis.strings->sums) work += static_cast<double>(sum.ids.size());
  in.run(expand_strings,
         std::tuple{std::cref(*basis.strings), std::cref(targets), coefficients.values},
         Work{work * static_cast<double>(targets.sums.size() + 1)});
  return std::move(coefficients.array);
}

PyRef expand_body(Sized& in) {
  const MatricesOrStrings given = to_matrices_or_strings(in.object(1), "basis", in.object(2));
  if (given.strings) return expand_strings_body(in, given);
  const Targets matrices = to_targets(in.object(0), "matrices");
  const SparseBasis& basis = *given.matrices;
  const std::size_t d = basis.dimension();
  if (matrices.d != d) {
    raise(PyExc_ValueError, "matrices are " + std::to_string(matrices.d) + " x " +
                                std::to_string(matrices.d) + ", but the basis matrices are " +
                                std::to_string(d) + " x " + std::to_string(d));
  }
  const Work work{static_cast<double>(matrices.count) *
                  (static_cast<double>(d * d) + static_cast<double>(basis.nonzeros()))};
  const std::array<std::size_t, 2> shape{matrices.count, basis.size()};
  NewArray coefficients =
      new_complex_array(matrices.stacked ? std::span(shape) : std::span(shape).subspan(1));
  in.run(expand, std::tuple{std::cref(basis), matrices.values, matrices.count, coefficients.values},
         work);
  return std::move(coefficients.array);
}

PyRef combine_body(Sized& in) {
  const Vectors coefficients = to_vectors(in.object(0), "coefficients", "(N,) or (m, N)");
  const MatricesOrStrings given = to_matrices_or_strings(in.object(1), "basis", in.object(2));
  // one vector (N,) or m vectors (m, N)
  const bool stacked = coefficients.dimensions == 2;
  const std::size_t count = stacked ? coefficients.rows : 1;
  const std::size_t n = stacked ? coefficients.columns : coefficients.rows;
  const std::size_t basis_size =
      given.strings ? given.strings->sums.size() : given.matrices->size();
  if (n != basis_size) {
    raise(PyExc_ValueError,
          "coefficients has " + std::to_string(n) + " values per vector, but the basis has " +
              std::to_string(basis_size) + (given.strings ? " terms" : " matrices"));
  }
  const std::span<const Complex> values = coefficients.values;
  if (given.strings) {
    double terms = 0.0;
    for (const StringSum& sum : given.strings->sums) terms += static_cast<double>(sum.ids.size());
    const StringSums sums =
        in.run(combine_strings, std::tuple{std::cref(*given.strings), values, count},
               Work{static_cast<double>(count) * terms});
    return stacked ? to_string_dicts(sums, given.form) : to_string_dict(sums, 0, given.form);
  }
  const SparseBasis& basis = *given.matrices;
  const MatrixForm& form = given.matrix_form;
  const std::size_t d = basis.dimension();
  const Work work{static_cast<double>(count) *
                  (static_cast<double>(basis.nonzeros()) + static_cast<double>(d * d))};
  if (form.sparse) {
    const SparseBasis sums =
        in.run(combine_sparse, std::tuple{std::cref(basis), values, count}, work);
    return stacked ? to_matrix_list(sums, form) : to_matrix(sums, 0, form);
  }
  const std::array<std::size_t, 3> shape{count, d, d};
  NewArray sums = new_complex_array(stacked ? std::span(shape) : std::span(shape).subspan(1));
  in.run(combine, std::tuple{std::cref(basis), values, count, sums.values}, work);
  return std::move(sums.array);
}

PyRef to_matrix_body(Released& in) {
  const StringForm form = to_string_form(in.object(1));
  const StringSums sum = to_string_sum(in.object(0), "term", form);
  const int dense = in.object(2) != nullptr ? PyObject_IsTrue(in.object(2)) : 0;
  check(dense);
  const auto routine = [](const StringSums& s, const StringForm& f, const Poll& poll) {
    return matrix_of_sum(f, s.strings, s.sums[0], poll);
  };
  return to_matrix_object(in.run(routine, std::tuple{std::cref(sum), std::cref(form)}), dense == 1);
}

PyRef to_strings_body(Released& in) {
  if (PyUnicode_Check(in.object(0)) || PyDict_Check(in.object(0))) {
    raise(PyExc_TypeError, "matrix must be a 2-D array or a SciPy sparse matrix, not '" +
                               std::string(Py_TYPE(in.object(0))->tp_name) + "'");
  }
  PyRef single = check(PyTuple_Pack(1, in.object(0)));
  const SparseBasis matrix = to_sparse_basis(single.get(), "matrix");
  const StringForm form = to_string_form(in.object(1));
  const auto routine = [](const SparseBasis& m, const StringForm& f, const Poll& poll) {
    return strings_of_matrix(f, m, poll);
  };
  return to_string_dict(in.run(routine, std::tuple{std::cref(matrix), std::cref(form)}), 0, form);
}

PyRef decompose_body(Released& in) {
  const MatricesOrStrings algebra = to_matrices_or_strings(in.object(0), "algebra", in.object(1));
  if (algebra.strings) {
    const auto routine = [](const StringSums& sums, const StringForm& form, const Poll& poll) {
      return decompose(sums, form, poll);
    };
    StringComponents parts =
        in.run(routine, std::tuple{std::cref(*algebra.strings), std::cref(algebra.form)});
    return to_components(parts, algebra.form);
  }
  const auto routine = [](const SparseBasis& matrices, const Poll& poll) {
    return decompose(matrices, poll);
  };
  std::vector<Component<SparseBasis>> parts =
      in.run(routine, std::tuple{std::cref(*algebra.matrices)});
  return to_components(parts, algebra.matrix_form);
}

// ---- symmetric spaces and symmetries ------------------------------------------------------------

// A list holding the items of every sequence given, in order: arguments that the routine reads as
// one set of operators, so that strings share one set of sites and matrices one form.
PyRef joined(std::initializer_list<PyObject*> sequences) {
  PyRef list = check(PyList_New(0));
  for (PyObject* sequence : sequences) {
    PyRef items = check(PySequence_List(sequence));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
      check(PyList_Append(list.get(), PyList_GET_ITEM(items.get(), i)));
    }
  }
  return list;
}

// One operator as a sequence of one item; a str or a mapping is one term, anything else one matrix.
PyRef one_item(PyObject* object) { return check(PyTuple_Pack(1, object)); }

void require_sequence(PyObject* object, const char* name) {
  if (PyUnicode_Check(object) || PyDict_Check(object) || !PySequence_Check(object)) {
    raise(PyExc_TypeError, std::string(name) + " must be a sequence of operators, not '" +
                               Py_TYPE(object)->tp_name + "'");
  }
}

std::optional<std::size_t> optional_count(PyObject* object, const char* name) {
  if (object == nullptr || object == Py_None) return std::nullopt;
  return to_count(object, name);
}

// -x for an operator given as a str, a mapping of strings or a matrix.
PyRef negated_operator(PyObject* item) {
  if (PyUnicode_Check(item)) {
    PyRef minus_one = check(PyLong_FromLong(-1));
    PyRef dict = check(PyDict_New());
    check(PyDict_SetItem(dict.get(), item, minus_one.get()));
    return dict;
  }
  if (is_term(item)) {
    PyRef items = check(PyMapping_Items(item));
    PyRef dict = check(PyDict_New());
    for (Py_ssize_t e = 0; e < PyList_GET_SIZE(items.get()); ++e) {
      PyObject* pair = PyList_GET_ITEM(items.get(), e);
      if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) {
        raise(PyExc_TypeError, "algebra must map strings to numbers");
      }
      PyRef value = check(PyNumber_Negative(PyTuple_GET_ITEM(pair, 1)));
      check(PyDict_SetItem(dict.get(), PyTuple_GET_ITEM(pair, 0), value.get()));
    }
    return dict;
  }
  return check(PyNumber_Negative(item));
}

// The algebra's elements followed by their images under a callable: an operator, or a bool that
// says whether the element is in the +1 space (True) or the -1 space (False).
PyRef with_called_images(PyObject* algebra, PyObject* involution) {
  PyRef items = check(PySequence_List(algebra));
  const Py_ssize_t count = PyList_GET_SIZE(items.get());
  PyRef list = joined({items.get()});
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyList_GET_ITEM(items.get(), i);
    PyRef image = check(PyObject_CallOneArg(involution, item));
    if (PyBool_Check(image.get())) {
      image = image.get() == Py_True ? PyRef::borrow(item) : negated_operator(item);
    }
    check(PyList_Append(list.get(), image.get()));
  }
  return list;
}

std::size_t length_of(PyObject* sequence) {
  const Py_ssize_t length = PySequence_Size(sequence);
  if (length < 0) throw PythonError{};
  return static_cast<std::size_t>(length);
}

PyRef pair_of(PyRef first, PyRef second) {
  return check(PyTuple_Pack(2, first.get(), second.get()));
}

PyRef cartan_decomposition_body(Released& in) {
  PyObject* algebra = in.object(0);
  PyObject* involution = in.object(1);
  PyObject* d = in.object(2);
  require_sequence(algebra, "algebra");
  const std::optional<std::size_t> p = optional_count(in.object(3), "p");
  const std::optional<std::size_t> q = optional_count(in.object(4), "q");
  const std::optional<std::size_t> wire = optional_count(in.object(5), "wire");
  MatricesOrStrings given;
  std::size_t count = 0;
  if (PyUnicode_Check(involution)) {
    const std::string name = utf8_of_str(involution);
    const std::optional<NamedInvolution> named = involution_named(name);
    if (!named) {
      raise(PyExc_ValueError, "unknown involution '" + name +
                                  "'; the names are even_odd, concurrence, AI, AII, AIII, BDI, "
                                  "CI, CII, DIII, A, BD and C");
    }
    const Involution chosen{*named, p, q, wire};
    MatricesOrStrings elements = to_matrices_or_strings(algebra, "algebra", d);
    given.form = elements.form;
    given.matrix_form = elements.matrix_form;
    if (elements.strings) {
      count = elements.strings->sums.size();
      given.strings = with_images(*elements.strings, elements.form, chosen);
    } else {
      count = elements.matrices->size();
      given.matrices = with_images(*elements.matrices, chosen);
    }
  } else if (PyCallable_Check(involution)) {
    if (p || q || wire) raise(PyExc_TypeError, "p, q and wire apply to named involutions");
    count = length_of(algebra);
    PyRef list = with_called_images(algebra, involution);
    given = to_matrices_or_strings(list.get(), "algebra", d);
  } else {
    raise(PyExc_TypeError, std::string("involution must be a name or a callable, not '") +
                               Py_TYPE(involution)->tp_name + "'");
  }
  if (given.strings) {
    const auto routine = [count](const StringSums& s, const StringForm& f, const Poll& poll) {
      return cartan_decomposition(s, count, f, poll);
    };
    CartanSplit<StringSums> split =
        in.run(routine, std::tuple{std::cref(*given.strings), std::cref(given.form)});
    return pair_of(to_string_dicts(split.k, given.form), to_string_dicts(split.m, given.form));
  }
  const auto routine = [count](const SparseBasis& m, const Poll& poll) {
    return cartan_decomposition(m, count, poll);
  };
  CartanSplit<SparseBasis> split = in.run(routine, std::tuple{std::cref(*given.matrices)});
  return pair_of(to_matrix_list(split.k, given.matrix_form),
                 to_matrix_list(split.m, given.matrix_form));
}

PyRef horizontal_cartan_subalgebra_body(Released& in) {
  require_sequence(in.object(0), "k");
  require_sequence(in.object(1), "m");
  const std::size_t k_count = length_of(in.object(0));
  PyRef list = joined({in.object(0), in.object(1)});
  const MatricesOrStrings given = to_matrices_or_strings(list.get(), "k and m", in.object(2));
  if (given.strings) {
    const auto routine = [k_count](const StringSums& s, const StringForm& f, const Poll& poll) {
      return horizontal_cartan_subalgebra(s, k_count, f, poll);
    };
    HorizontalSplit<StringSums> split =
        in.run(routine, std::tuple{std::cref(*given.strings), std::cref(given.form)});
    PyRef rank = check(PyLong_FromSize_t(split.a.sums.size()));
    PyRef a = to_string_dicts(split.a, given.form);
    PyRef rest = to_string_dicts(split.rest, given.form);
    return check(PyTuple_Pack(3, a.get(), rest.get(), rank.get()));
  }
  const auto routine = [k_count](const SparseBasis& m, const Poll& poll) {
    return horizontal_cartan_subalgebra(m, k_count, poll);
  };
  HorizontalSplit<SparseBasis> split = in.run(routine, std::tuple{std::cref(*given.matrices)});
  PyRef rank = check(PyLong_FromSize_t(split.a.size()));
  PyRef a = to_matrix_list(split.a, given.matrix_form);
  PyRef rest = to_matrix_list(split.rest, given.matrix_form);
  return check(PyTuple_Pack(3, a.get(), rest.get(), rank.get()));
}

// The keys of the dicts these functions return, interned once for the life of the process: a key
// made afresh at every call would enter the interpreter's table of interned strings and leave it
// again, and the table grows with what passes through it.
PyObject* result_key(const char* text) {
  static std::map<std::string, ProcessRef> keys;  // used with the interpreter lock held
  ProcessRef& slot = keys[text];
  if (slot.get() == nullptr) slot.reset(check(PyUnicode_InternFromString(text)).release());
  return slot.get();
}

void set_result(PyObject* dict, const char* key, const PyRef& value) {
  check(PyDict_SetItem(dict, result_key(key), value.get()));
}

PyRef kak_info(double residual, std::size_t iterations) {
  PyRef info = check(PyDict_New());
  set_result(info.get(), "residual", check(PyFloat_FromDouble(residual)));
  set_result(info.get(), "iterations", check(PyLong_FromSize_t(iterations)));
  return info;
}

PyRef kak_body(Released& in) {
  require_sequence(in.object(1), "k");
  require_sequence(in.object(2), "a");
  const std::size_t k_count = length_of(in.object(1));
  PyRef hamiltonian = one_item(in.object(0));
  PyRef list = joined({hamiltonian.get(), in.object(1), in.object(2)});
  const MatricesOrStrings given =
      to_matrices_or_strings(list.get(), "hamiltonian, k and a", in.object(3));
  if (given.strings) {
    const auto routine = [k_count](const StringSums& s, const StringForm& f, const Poll& poll) {
      return kak(s, k_count, f, poll);
    };
    KakResult<StringSums> found =
        in.run(routine, std::tuple{std::cref(*given.strings), std::cref(given.form)});
    PyRef kappa = to_string_dict(found.kappa, 0, given.form);
    PyRef h = to_string_dict(found.h, 0, given.form);
    PyRef info = kak_info(found.residual, found.iterations);
    return check(PyTuple_Pack(3, kappa.get(), h.get(), info.get()));
  }
  const auto routine = [k_count](const SparseBasis& m, const Poll& poll) {
    return kak(m, k_count, poll);
  };
  KakResult<SparseBasis> found = in.run(routine, std::tuple{std::cref(*given.matrices)});
  PyRef kappa = to_matrix(found.kappa, 0, given.matrix_form);
  PyRef h = to_matrix(found.h, 0, given.matrix_form);
  PyRef info = kak_info(found.residual, found.iterations);
  return check(PyTuple_Pack(3, kappa.get(), h.get(), info.get()));
}

// The largest commutant listed element by element unless max_dim says otherwise.
constexpr std::size_t kDefaultCommutantSize = 4096;

template <typename Operators, typename Convert>
PyRef commutant_dict(const Commutant<Operators>& found, std::uint32_t d, Convert convert) {
  PyRef dict = check(PyDict_New());
  PyRef dim;
  if (found.single_strings) {
    PyRef base = check(PyLong_FromUnsignedLong(d));
    PyRef exponent = check(PyLong_FromSize_t(found.exponent));
    dim = check(PyNumber_Power(base.get(), exponent.get(), Py_None));
  } else {
    dim = check(PyLong_FromSize_t(found.exponent));
  }
  set_result(dict.get(), "dim", dim);
  set_result(dict.get(), "generators", convert(found.generators));
  set_result(dict.get(), "basis", found.basis ? convert(*found.basis) : PyRef::borrow(Py_None));
  set_result(dict.get(), "centre", found.centre ? convert(*found.centre) : PyRef::borrow(Py_None));
  return dict;
}

PyRef commutant_body(Released& in) {
  require_sequence(in.object(0), "generators");
  const MatricesOrStrings given = to_matrices_or_strings(in.object(0), "generators", in.object(1));
  const std::size_t max_dim =
      optional_count(in.object(2), "max_dim").value_or(kDefaultCommutantSize);
  if (given.strings) {
    const auto routine = [max_dim](const StringSums& s, const StringForm& f, const Poll& poll) {
      return commutant(s, f, max_dim, poll);
    };
    const Commutant<StringSums> found =
        in.run(routine, std::tuple{std::cref(*given.strings), std::cref(given.form)});
    return commutant_dict(found, given.form.d,
                          [&](const StringSums& s) { return to_string_dicts(s, given.form); });
  }
  const auto routine = [max_dim](const SparseBasis& m, const Poll& poll) {
    return commutant(m, max_dim, poll);
  };
  const Commutant<SparseBasis> found = in.run(routine, std::tuple{std::cref(*given.matrices)});
  return commutant_dict(found, 0,
                        [&](const SparseBasis& m) { return to_matrix_list(m, given.matrix_form); });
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
});

// The interpreter tells a function only its arguments, so each row gets its own C entry point.
template <std::size_t Row>
PyObject* entry(PyObject*, PyObject* args, PyObject* kwargs) noexcept {
  return call(kFunctions[Row], args, kwargs);
}

template <std::size_t... Rows>
constexpr auto entries_of(std::index_sequence<Rows...>) {
  return std::array{&entry<Rows>...};
}
constexpr auto kEntries = entries_of(std::make_index_sequence<kFunctions.size()>{});

// Kept for the life of the process: the function objects point into it.
std::array<PyMethodDef, kFunctions.size()> method_records;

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
  PyRef version = check(PyUnicode_FromString(GORVU_VERSION), OnFailure::BuildFailed);
  check(PyObject_SetAttrString(module.get(), "__version__", version.get()));

  intern_parameter_names(kFunctions);
  PyRef module_name = check(PyUnicode_FromString(PyModule_GetName(module.get())));
  for (std::size_t f = 0; f < kFunctions.size(); ++f) {
    const FunctionRow& row = kFunctions[f];
    method_records[f] = {row.name,
                         reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(kEntries[f])),
                         METH_VARARGS | METH_KEYWORDS, row.doc};
    PyRef function = check(PyCFunction_NewEx(&method_records[f], module.get(), module_name.get()));
    PyRef name = check(PyObject_GetAttrString(function.get(), "__name__"));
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
    return gorvu::py::create_module().release();
  } catch (...) {
    return gorvu::py::failed_call();
  }
}
