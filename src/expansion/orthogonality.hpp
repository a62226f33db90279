#pragma once

#include <algorithm>
#include <cfloat>
#include <cstddef>

namespace gorvu {

// Whether a computed overlap <B_k, B_l> of two basis vectors, a sum of at most `terms` products,
// is rounding of an exact zero: a few rounding units per term of the smaller squared norm. Taking
// such an overlap for zero moves the coefficient x_k by at most overlap * |x_l| / |B_k|^2, that is
// rounding of |x_l|, however much the two norms differ; a bound relative to both norms would let
// a matrix much smaller than the rest carry spurious coefficients of |target| / |B_k| times it.
inline bool is_rounding_overlap(double overlap_modulus, std::size_t terms, double squared_norm_k,
                                double squared_norm_l) {
  const double rounding = 4.0 * static_cast<double>(terms + 2) * DBL_EPSILON;
  return overlap_modulus <= rounding * std::min(squared_norm_k, squared_norm_l);
}

}  // namespace gorvu
