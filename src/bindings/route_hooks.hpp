#pragma once

#include "bindings/arguments.hpp"

// Private module functions for the tests, in builds with GORVU_TEST_HOOKS only: the least-squares
// engine with its route forced and reported, so that every route can be checked against an
// independent solve.
namespace gorvu::py {

// _pair_tensor(basis, kind, route) -> (route taken, (indices, values)): the structure tensor
// (kind "commutator") or the d tensor (kind "anticommutator") through the route "automatic",
// "monomial", "sparse" or "dense".
PyRef pair_tensor_body(Call<Lock::Release>& in);

// _expand_targets(basis, targets, route) -> (route taken, coefficients): the least-squares
// coefficients, shape (m, N), of the m matrices of the array `targets` (shape (m, d, d)).
PyRef expand_targets_body(Call<Lock::Release>& in);

}  // namespace gorvu::py
