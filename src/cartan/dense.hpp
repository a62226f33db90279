#pragma once

#include <vector>

#include "core/blas.hpp"
#include "decompose/real_columns.hpp"

namespace gorvu {

// e^(tA) for a real skew-symmetric A, from one eigendecomposition of the symmetric -A^2 =
// W diag(w^2) W^T: e^(tA) = W cos(tw) W^T + A W (sin(tw) / w) W^T, for any t.
class SkewExponential {
 public:
  SkewExponential(const blas::ThreadScope& scope, RealColumns a);

  // e^(tA) x.
  std::vector<double> apply(double t, const std::vector<double>& x) const;
  // e^(tA).
  RealColumns matrix(double t) const;

 private:
  const blas::ThreadScope& scope_;
  RealColumns a_;
  RealColumns w_;
  std::vector<double> omega_;
};

// (1 - e^(-B)) / B = sum_n (-B)^n / (n + 1)! for a real skew-symmetric B: the derivative of the
// exponential map, d/dt e^(-(K + tD)) = -e^(-K) ((1 - e^(-ad K)) / ad K)(D) in a representation.
RealColumns exponential_derivative(const blas::ThreadScope& scope, const RealColumns& b);

// The minimum-norm solution of N x = b for a symmetric positive semidefinite N, leaving out the
// eigenvalues at most `relative` times the largest.
std::vector<double> solve_semidefinite(const blas::ThreadScope& scope, RealColumns n,
                                       const std::vector<double>& b, double relative);

}  // namespace gorvu
