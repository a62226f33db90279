#pragma once

#include <cstddef>
#include <vector>

#include "core/blas.hpp"
#include "core/complex.hpp"

namespace gorvu {

// Least squares against a dense m x N system A (column k: basis vector k), factored once and then
// solved for blocks of targets through BLAS. Orthogonal columns are projected on, x_k =
// <A_k, t> / |A_k|^2; any other system is solved through its singular value decomposition,
// x = V_r S_r^-1 (U_r^H t), applied factor by factor. Singular values up to rank_tolerance(m, N)
// times the largest count as zero, so x is the minimum-norm solution.
class DenseSolver {
 public:
  DenseSolver(const blas::ThreadScope& scope, const Complex* system, std::size_t m, std::size_t n);

  // coefficients (N x count, column by column) of the targets (m x count, column by column).
  // `work` is resized as needed and may be kept between calls.
  void solve(const blas::ThreadScope& scope, const Complex* targets, std::size_t count,
             Complex* coefficients, std::vector<Complex>& work) const;

 private:
  std::size_t m_;
  std::size_t n_;
  bool orthogonal_ = false;
  const Complex* system_;      // read by the orthogonal solve
  std::vector<double> scale_;  // per column (orthogonal) or per kept singular value: 1 / s
  std::size_t rank_ = 0;
  std::vector<Complex> u_;   // m x rank
  std::vector<Complex> vh_;  // min(m, N) x N, the first rank rows used
  std::size_t vh_rows_ = 0;
};

}  // namespace gorvu
