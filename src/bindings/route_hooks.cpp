/*
 * Lets Python force one route of the least-squares engine and see which route it took. Each body
 * first turns its arguments into C++ values, raising on bad input, then passes them to in.run with
 * a routine that uses no Python object, and last pairs the reported route with the result arrays.
 * The forced route lives inside the routine, so it covers the expansion alone.
 */
#include "bindings/route_hooks.hpp"

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bindings/convert_arrays.hpp"
#include "bindings/convert_numpy_style.hpp"
#include "bindings/errors.hpp"
#include "bindings/numpy_api.hpp"
#include "expansion/target_expansion.hpp"
#include "tensors/tensor_expansion.hpp"

namespace gorvu::py {

namespace {

std::string to_text(PyObject* object, const char* name) {
  if (!PyUnicode_Check(object)) raise(PyExc_TypeError, std::string(name) + " must be a str");
  const char* text = PyUnicode_AsUTF8(object);
  // A null here comes with a Python exception already set, which PythonError carries on. The
  // returned std::string copies the text, so it does not depend on the str object staying alive.
  if (text == nullptr) throw PythonError{};
  return text;
}

Route to_route(PyObject* object) {
  const std::string text = to_text(object, "route");
  // The spellings accepted are those of route_name, which also names the route in the result, so a
  // reported route can be passed back in.
  for (Route route : {Route::Automatic, Route::Monomial, Route::Sparse, Route::Dense}) {
    if (text == route_name(route)) return route;
  }
  raise(PyExc_ValueError, "route must be 'automatic', 'monomial', 'sparse' or 'dense'");
}

PyRef routed(Route route, PyRef result) {
  PyRef name = check(PyUnicode_FromString(route_name(route)), OnFailure::BuildFailed);
  PyRef pair = check(PyTuple_New(2), OnFailure::BuildFailed);
  // PyTuple_SET_ITEM takes over the reference it is given, hence release(). Both allocations come
  // first, so that a failure still leaves each object with an owner.
  PyTuple_SET_ITEM(pair.get(), 0, name.release());
  PyTuple_SET_ITEM(pair.get(), 1, result.release());
  return pair;
}

}  // namespace

PyRef pair_tensor_body(Call<Lock::Release>& in) {
  const SparseBasis basis = to_sparse_basis(in.object(0), "basis");
  const std::string kind = to_text(in.object(1), "kind");
  if (kind != "commutator" && kind != "anticommutator") {
    raise(PyExc_ValueError, "kind must be 'commutator' or 'anticommutator'");
  }
  const Route route = to_route(in.object(2));
  const auto routine = [](const SparseBasis& b, PairProduct k, Route r, const Poll& poll) {
    const ForcedRoute forced(r);
    return expand_to_tensor(b, k, poll);
  };
  const PairProduct product =
      kind == "commutator" ? PairProduct::Commutator : PairProduct::AntiCommutator;
  RoutedTensor result = in.run(routine, std::tuple{std::cref(basis), product, route});
  return routed(result.route, to_tensor_arrays(std::move(result.tensor)));
}

PyRef expand_targets_body(Call<Lock::Release>& in) {
  const SparseBasis basis = to_sparse_basis(in.object(0), "basis");
  // The PyArray calls below go through NumPy's API table, so it must be loaded before the first of
  // them.
  ensure_numpy();
  PyRef array =
      check(PyArray_FROMANY(in.object(1), NPY_CDOUBLE, 3, 3,
                            NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED | NPY_ARRAY_NOTSWAPPED));
  auto* view = reinterpret_cast<PyArrayObject*>(array.get());
  const std::size_t d = basis.dimension();
  if (static_cast<std::size_t>(PyArray_DIM(view, 1)) != d ||
      static_cast<std::size_t>(PyArray_DIM(view, 2)) != d) {
    raise(PyExc_ValueError, "targets must have shape (m, d, d) with the basis's d");
  }
  const std::size_t count = static_cast<std::size_t>(PyArray_DIM(view, 0));
  const auto* data = static_cast<const Complex*>(PyArray_DATA(view));
  // the routine runs without the lock: it reads a copy, never the caller's array
  std::vector<Complex> targets(data, data + PyArray_SIZE(view));
  for (const Complex& value : targets) {
    if (!is_finite(value)) raise(PyExc_ValueError, "targets holds a non-finite value");
  }
  const Route route = to_route(in.object(2));
  const auto routine = [count](const SparseBasis& b, const std::vector<Complex>& t, Route r,
                               const Poll& poll) {
    // One row of b.size() coefficients per target, matching the shape given below: 2 targets on a
    // basis of 8 make 16 values, returned as (2, 8).
    std::vector<Complex> coefficients(count * b.size());
    const ForcedRoute forced(r);
    const Route taken = expand_targets(b, count, t, coefficients, poll);
    return std::pair{taken, std::move(coefficients)};
  };
  auto [taken, coefficients] =
      in.run(routine, std::tuple{std::cref(basis), std::cref(targets), route});
  const std::array<std::size_t, 2> shape{count, basis.size()};
  return routed(taken, to_array(std::move(coefficients), shape));
}

}  // namespace gorvu::py
