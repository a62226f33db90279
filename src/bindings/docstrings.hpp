/*
 * Holds the help texts of the tensor functions as compile-time C strings, in the layout from which
 * CPython reads a signature.
 */
#pragma once

// Docstrings of the functions beyond the nine, with their text signatures.
namespace gorvu::py::docs {

// CPython takes the part before the "--" line as __text_signature__ only if it starts with the
// function's name, so a renamed function needs its text changed too.
inline constexpr const char* kStructureTensor =
    "structure_tensor($module, basis)\n--\n\n"
    "Every non-negligible coefficient of every commutator of the basis, as arrays.";
inline constexpr const char* kDTensor =
    "d_tensor($module, basis)\n--\n\n"
    "The d-coefficients of the basis (the entries of get_d_coefficients), as arrays.";
inline constexpr const char* kContract =
    "contract($module, tensor, a, b)\n--\n\n"
    "c_k = sum over (i, j) of a_i b_j T_ijk, for vectors or columns of vectors.";
inline constexpr const char* kAdjoint =
    "adjoint($module, tensor, a)\n--\n\n"
    "The matrix of x -> contract(tensor, a, x): the adjoint action of a.";
inline constexpr const char* kKillingForm =
    "killing_form($module, tensor, n=None)\n--\n\n"
    "The matrix K_ab = sum over (c, d) of T_acd T_bdc.";

}  // namespace gorvu::py::docs
