#pragma once

// The rules by which decompose reads the unit-norm elements of an algebra, matrices or sums of
// strings alike: where their overlaps count as orthogonal, their Gram matrix as singular and an
// entry as rounding.

namespace gorvu {

// Unit elements whose inner products are at most this are an orthonormal basis: no change of
// basis is made.
inline constexpr double kOrthogonal = 1e-13;
// Gram eigenvalues below this share of the largest are dependence (rounding of unit elements).
inline constexpr double kDependent = 1e-12;
// An entry (or string coefficient) of a unit-norm element this small is rounding.
inline constexpr double kRoundingEntry = 1e-14;

}  // namespace gorvu
