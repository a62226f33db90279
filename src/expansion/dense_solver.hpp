#pragma once

#include <cstddef>
#include <vector>

#include "core/blas.hpp"
#include "core/complex.hpp"
#include "core/sparse_vectors.hpp"

namespace gorvu {

// The dense m x N system of sparse vectors over m coordinates, column k holding vector k.
std::vector<Complex> dense_system(const SparseVectors& vectors);

// Least squares against a dense m x N system A (column k: basis vector k), factored once.
// Orthogonal columns are projected on, x_k = <A_k, t> / |A_k|^2; any other system goes through its
// singular value decomposition A = U S V^H. Singular values up to rank_tolerance(m, N) times the
// largest count as zero, so x is the minimum-norm solution. The system must outlive the solver.
class DenseSolver {
 public:
  DenseSolver(const blas::ThreadScope& scope, const Complex* system, std::size_t m, std::size_t n);

  // The coefficients (N x count, column by column) of the targets (m x count, column by column),
  // solved factor by factor, x = V_r S_r^-1 (U_r^H t). `work` is resized as needed and may be kept
  // between calls.
  void solve(const blas::ThreadScope& scope, const Complex* targets, std::size_t count,
             Complex* coefficients, std::vector<Complex>& work) const;

  // The N x m matrix M with x = M t (column by column): conj(A_k) / |A_k|^2 in row k for orthogonal
  // columns, else the pseudo-inverse V_r S_r^-1 U_r^H. Applying it costs one product where solve()
  // costs two; on random and on ill-conditioned bases (condition up to 1e6) its coefficients err
  // no more than one least-squares solve's, as the route tests check.
  std::vector<Complex> projector(const blas::ThreadScope& scope) const;

 private:
  std::size_t m_;
  std::size_t n_;
  const Complex* system_;
  // A system far from the unit range is solved as 2^-e times itself (exactly), so that its Gram
  // matrix and singular values neither overflow nor vanish; its coefficients are then 2^-e times
  // the true ones.
  std::vector<Complex> scaled_system_;
  double unscale_ = 1.0;
  bool orthogonal_ = false;
  std::vector<double> scale_;  // per column (orthogonal: 1 / |A_k|^2) or kept singular value: 1 / s
  std::size_t rank_ = 0;
  std::vector<Complex> u_;   // m x rank
  std::vector<Complex> vh_;  // min(m, N) x N, of which the first rank rows are used
  std::size_t vh_rows_ = 0;
};

// Targets over the coordinates of sparse vectors solved against their dense system, a block of
// targets at a time so that the working memory stays bounded.
class DenseTargets {
 public:
  DenseTargets(const blas::ThreadScope& scope, const SparseVectors& vectors);

  // Targets per block.
  std::size_t block() const { return block_; }
  // The N coefficients of each of `count` targets (at most block()) of P coordinates.
  void solve(const Complex* targets, std::size_t count, Complex* coefficients);

 private:
  const blas::ThreadScope& scope_;
  std::vector<Complex> system_;
  DenseSolver solver_;
  std::size_t block_;
  std::vector<Complex> work_;
};

}  // namespace gorvu
