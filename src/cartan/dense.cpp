/*
 * Evaluates functions of real skew-symmetric matrices, and solves semidefinite systems, through
 * symmetric eigendecompositions. Negating the square of a skew matrix gives real eigenvectors and
 * squared frequencies; an even function is then a rescaling in that basis, and the odd part takes
 * one more multiplication by the matrix itself. SkewExponential decomposes once on construction
 * and reuses the result for each t, while the free functions keep nothing between calls.
 */
#include "cartan/dense.hpp"

#include <algorithm>
#include <cmath>

#include "core/complex.hpp"

namespace gorvu {

namespace {

// sin(x) / x, and its limit at 0.
double sinc(double x) { return std::abs(x) < 1e-8 ? 1.0 - x * x / 6.0 : std::sin(x) / x; }

}  // namespace

// Keeps a reference to scope, which must outlive this object because matrix() still uses it.
SkewExponential::SkewExponential(const blas::ThreadScope& scope, RealColumns a)
    : scope_(scope), a_(std::move(a)) {
  const std::size_t p = a_.rows;
  RealColumns square = product(scope_, blas::Op::None, a_, blas::Op::None, a_);
  // -A^2, made exactly symmetric
  for (std::size_t j = 0; j < p; ++j) {
    for (std::size_t i = 0; i <= j; ++i) {
      // Both mirror entries are read before either is written; 3 and 5 would both become -4.
      const double x = -0.5 * (square(i, j) + square(j, i));
      square(i, j) = x;
      square(j, i) = x;
    }
  }
  SymmetricEigen eigen = symmetric_eigen(scope_, std::move(square));
  w_ = std::move(eigen.vectors);
  omega_.resize(p);
  // Rounding can push a zero eigenvalue slightly negative, and the clamp keeps the square root
  // from giving NaN.
  for (std::size_t i = 0; i < p; ++i) omega_[i] = std::sqrt(std::max(0.0, eigen.values[i]));
}

std::vector<double> SkewExponential::apply(double t, const std::vector<double>& x) const {
  const std::size_t p = a_.rows;
  std::vector<double> y(p, 0.0);
  for (std::size_t i = 0; i < p; ++i) y[i] = dot(w_.column(i), x.data(), p);
  std::vector<double> c(p, 0.0);
  std::vector<double> s(p, 0.0);
  for (std::size_t i = 0; i < p; ++i) {
    const double cos_part = std::cos(t * omega_[i]) * y[i];
    // Equals sin(t w) / w without dividing by w, so a zero frequency gives t instead of NaN.
    const double sin_part = t * sinc(t * omega_[i]) * y[i];
    for (std::size_t r = 0; r < p; ++r) {
      c[r] += w_(r, i) * cos_part;
      s[r] += w_(r, i) * sin_part;
    }
  }
  for (std::size_t j = 0; j < p; ++j) {
    if (s[j] == 0.0) continue;
    for (std::size_t r = 0; r < p; ++r) c[r] += a_(r, j) * s[j];
  }
  return c;
}

// Scaling the columns of W before multiplying by its transpose gives each W diag W^T.
RealColumns SkewExponential::matrix(double t) const {
  const std::size_t p = a_.rows;
  RealColumns cosine = w_;
  RealColumns sine = w_;
  for (std::size_t i = 0; i < p; ++i) {
    const double c = std::cos(t * omega_[i]);
    const double s = t * sinc(t * omega_[i]);
    for (std::size_t r = 0; r < p; ++r) {
      cosine(r, i) *= c;
      sine(r, i) *= s;
    }
  }
  RealColumns result = product(scope_, blas::Op::None, cosine, blas::Op::Transpose, w_);
  const RealColumns sine_part = product(scope_, blas::Op::None, sine, blas::Op::Transpose, w_);
  const RealColumns odd = product(scope_, blas::Op::None, a_, blas::Op::None, sine_part);
  for (std::size_t e = 0; e < result.values.size(); ++e) result.values[e] += odd.values[e];
  return result;
}

RealColumns exponential_derivative(const blas::ThreadScope& scope, const RealColumns& b) {
  const std::size_t q = b.rows;
  RealColumns square = product(scope, blas::Op::None, b, blas::Op::None, b);
  for (std::size_t j = 0; j < q; ++j) {
    for (std::size_t i = 0; i <= j; ++i) {
      const double x = -0.5 * (square(i, j) + square(j, i));
      square(i, j) = x;
      square(j, i) = x;
    }
  }
  const SymmetricEigen eigen = symmetric_eigen(scope, std::move(square));
  // with -B^2 = W w^2 W^T: W sinc(w) W^T - B W ((1 - cos w) / w^2) W^T
  RealColumns even = eigen.vectors;
  RealColumns odd = eigen.vectors;
  for (std::size_t i = 0; i < q; ++i) {
    const double w = std::sqrt(std::max(0.0, eigen.values[i]));
    const double half = 0.5 * w;
    const double s = sinc(half);
    // The half angle avoids cancellation in 1 - cos w: at w = 1e-9 the cosine rounds to 1 and the
    // difference to 0, while this gives 0.5.
    const double versine = 0.5 * s * s;  // (1 - cos w) / w^2 = 2 sin^2(w/2) / w^2
    const double c = sinc(w);
    for (std::size_t r = 0; r < q; ++r) {
      even(r, i) *= c;
      odd(r, i) *= versine;
    }
  }
  RealColumns result = product(scope, blas::Op::None, even, blas::Op::Transpose, eigen.vectors);
  const RealColumns inner = product(scope, blas::Op::None, odd, blas::Op::Transpose, eigen.vectors);
  const RealColumns odd_part = product(scope, blas::Op::None, b, blas::Op::None, inner);
  for (std::size_t e = 0; e < result.values.size(); ++e) result.values[e] -= odd_part.values[e];
  return result;
}

std::vector<double> solve_semidefinite(const blas::ThreadScope& scope, RealColumns n,
                                       const std::vector<double>& b, double relative) {
  const std::size_t q = n.rows;
  std::vector<double> x(q, 0.0);
  if (q == 0) return x;
  const SymmetricEigen eigen = symmetric_eigen(scope, std::move(n));
  // Reading the last value as the largest relies on symmetric_eigen returning eigenvalues in
  // ascending order.
  const double largest = std::max(0.0, eigen.values.back());
  for (std::size_t i = 0; i < q; ++i) {
    // Dropped directions add nothing to x, which keeps its norm minimal; with relative 1e-10 and
    // largest 4, eigenvalues up to 4e-10 are dropped, and an all-zero N gives x = 0.
    if (eigen.values[i] <= relative * largest || eigen.values[i] <= 0.0) continue;
    const double c = dot(eigen.vectors.column(i), b.data(), q) / eigen.values[i];
    for (std::size_t r = 0; r < q; ++r) x[r] += c * eigen.vectors(r, i);
  }
  return x;
}

}  // namespace gorvu
