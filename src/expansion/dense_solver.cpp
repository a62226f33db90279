/*
 * Finds least-squares coefficients x of A x = t for many targets t, with A stored by columns. The
 * constructor prepares A once: columns orthogonal up to rounding need only their inverse squared
 * norms, other systems a singular value decomposition cut at the numerical rank. solve() applies
 * these factors to a block of targets, while projector() multiplies them out into one n x m matrix
 * for repeated use. DenseTargets keeps a system, its solver and the work space together.
 */
#include "expansion/dense_solver.hpp"

#include <algorithm>
#include <cmath>

#include "core/memory.hpp"
#include "core/norms.hpp"
#include "expansion/orthogonality.hpp"
#include "expansion/pair_expansion.hpp"

namespace gorvu {

// Column k holds vector k, with zeros at the coordinates it does not list.
std::vector<Complex> dense_system(const SparseVectors& vectors) {
  const std::size_t m = vectors.coordinates();
  const std::size_t n = vectors.size();
  require_memory({m, n}, sizeof(Complex));
  std::vector<Complex> system(m * n, Complex{0.0, 0.0});
  for (std::size_t k = 0; k < n; ++k) {
    for (const VectorEntry& e : vectors.entries(k)) system[k * m + e.coordinate] = e.value;
  }
  return system;
}

namespace {

using blas::Op;

// Each overlap is judged against the squared norms of its two columns, so columns of very
// different length are treated alike.
bool is_diagonal(const std::vector<Complex>& gram, std::size_t n, std::size_t m) {
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = 0; b < n; ++b) {
      if (a != b && !is_rounding_overlap(std::abs(gram[a + b * n]), m, gram[a + a * n].real(),
                                         gram[b + b * n].real())) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// `system` is not copied unless it is rescaled, and the orthogonal case reads it again in solve()
// and projector(), so the caller must keep it alive and unchanged.
DenseSolver::DenseSolver(const blas::ThreadScope& scope, const Complex* system, std::size_t m,
                         std::size_t n)
    : m_(m), n_(n), system_(system) {
  double largest = 0.0;
  for (std::size_t e = 0; e < m * n; ++e) {
    largest = std::max({largest, std::abs(system[e].real()), std::abs(system[e].imag())});
  }
  // The Gram matrix squares the entries: 2^-600 would become 2^-1200, which underflows to zero. A
  // system of zeros has no scale to correct and is left alone.
  if (largest != 0.0 && !(largest > 0x1p-200 && largest < 0x1p200)) {
    const double factor = unit_scale_of_largest(largest);
    scaled_system_.resize(m * n);
    for (std::size_t e = 0; e < m * n; ++e) scaled_system_[e] = scaled(system[e], factor);
    system_ = scaled_system_.data();
    // With s A in place of A the solution comes out divided by s, so the coefficients are later
    // multiplied by s.
    unscale_ = factor;
  }
  std::vector<Complex> gram(n * n);
  blas::gemm(scope, Op::Adjoint, Op::None, n, n, m, system_, m, system_, m, gram.data(), n);
  if (is_diagonal(gram, n, m)) {
    orthogonal_ = true;
    double largest = 0.0;
    for (std::size_t k = 0; k < n; ++k) largest = std::max(largest, gram[k + k * n].real());
    const double cutoff = rank_tolerance(m, n) * std::sqrt(largest);
    scale_.assign(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
      const double squared = gram[k + k * n].real();
      // A column of negligible norm keeps scale 0 and so gets coefficient 0 instead of a division
      // by almost nothing. Squared norms 4 and 0 give scales 0.25 and 0.
      if (std::sqrt(squared) > cutoff) scale_[k] = 1.0 / squared;
    }
    return;
  }
  blas::SingularValueDecomposition svd = blas::thin_svd(scope, system_, m, n);
  const std::size_t r = svd.s.size();
  const double cutoff = r == 0 ? 0.0 : rank_tolerance(m, n) * svd.s[0];
  while (rank_ < r && svd.s[rank_] > cutoff) ++rank_;
  for (std::size_t s = 0; s < rank_; ++s) scale_.push_back(1.0 / svd.s[s]);
  // Stored by columns, U is cut to its first `rank_` columns by shortening the array. The rows of
  // V^H cannot be cut that way, so all r stay and `vh_rows_` remains the leading dimension.
  svd.u.resize(m * rank_);
  u_ = std::move(svd.u);
  vh_ = std::move(svd.vh);
  vh_rows_ = r;
}

// `work` belongs to the caller, which leaves the solver itself unchanged by a solve. Targets are
// columns of m entries, coefficients columns of n.
void DenseSolver::solve(const blas::ThreadScope& scope, const Complex* targets, std::size_t count,
                        Complex* coefficients, std::vector<Complex>& work) const {
  if (orthogonal_) {
    blas::gemm(scope, Op::Adjoint, Op::None, n_, count, m_, system_, m_, targets, m_, coefficients,
               n_);
    for (std::size_t t = 0; t < count; ++t) {
      for (std::size_t k = 0; k < n_; ++k) {
        // A^H t divided by the squared norm: overlap 6 with a column of squared norm 4 gives 1.5.
        coefficients[k + t * n_] = scaled(coefficients[k + t * n_], scale_[k] * unscale_);
      }
    }
    return;
  }
  if (rank_ == 0) {
    std::fill(coefficients, coefficients + n_ * count, Complex{0.0, 0.0});
    return;
  }
  work.resize(rank_ * count);
  blas::gemm(scope, Op::Adjoint, Op::None, rank_, count, m_, u_.data(), m_, targets, m_,
             work.data(), rank_);
  for (std::size_t t = 0; t < count; ++t) {
    for (std::size_t s = 0; s < rank_; ++s) {
      work[s + t * rank_] = scaled(work[s + t * rank_], scale_[s] * unscale_);
    }
  }
  // Applied from right to left as V (S^-1 (U^H t)), which avoids forming the n x m matrix. Only
  // the first `rank_` rows of V^H are read.
  blas::gemm(scope, Op::Adjoint, Op::None, n_, count, rank_, vh_.data(), vh_rows_, work.data(),
             rank_, coefficients, n_);
}

std::vector<Complex> DenseSolver::projector(const blas::ThreadScope& scope) const {
  std::vector<Complex> projector(n_ * m_, Complex{0.0, 0.0});
  if (orthogonal_) {
    for (std::size_t k = 0; k < n_; ++k) {
      // The row of a dropped column stays zero, matching the zero coefficient that solve() gives
      // it.
      if (scale_[k] == 0.0) continue;
      for (std::size_t p = 0; p < m_; ++p) {
        projector[k + p * n_] = scaled(conjugate(system_[p + k * m_]), scale_[k] * unscale_);
      }
    }
    return projector;
  }
  // W = V_r S_r^-1 (N x rank), then M = W U_r^H (N x m)
  std::vector<Complex> scaled_v(n_ * std::max<std::size_t>(1, rank_));
  for (std::size_t s = 0; s < rank_; ++s) {
    for (std::size_t k = 0; k < n_; ++k) {
      scaled_v[k + s * n_] = scaled(conjugate(vh_[s + k * vh_rows_]), scale_[s] * unscale_);
    }
  }
  blas::gemm(scope, Op::None, Op::Adjoint, n_, m_, rank_, scaled_v.data(), n_, u_.data(), m_,
             projector.data(), n_);
  return projector;
}

// Target entries in one block: a few hundred kilobytes.
constexpr std::size_t kBlockEntries = std::size_t{1} << 16;

// `solver_` points into `system_`, so `system_` has to be declared first in the class. The block
// size falls as targets grow: 256 coordinates give 256 targets, and more than 65536 give 1 through
// the outer max. The inner max avoids dividing by zero coordinates.
DenseTargets::DenseTargets(const blas::ThreadScope& scope, const SparseVectors& vectors)
    : scope_(scope),
      system_(dense_system(vectors)),
      solver_(scope, system_.data(), vectors.coordinates(), vectors.size()),
      block_(std::max<std::size_t>(
          1, kBlockEntries / std::max<std::size_t>(1, vectors.coordinates()))) {}

// `work_` is reused between calls, so two threads must not call this on the same object at once.
void DenseTargets::solve(const Complex* targets, std::size_t count, Complex* coefficients) {
  solver_.solve(scope_, targets, count, coefficients, work_);
}

}  // namespace gorvu
