#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/blas.hpp"

namespace gorvu {

// A dense real rows x cols matrix held column by column, the form the routines of this folder
// pass to BLAS and LAPACK.
struct RealColumns {
  RealColumns() = default;
  RealColumns(std::size_t rows_, std::size_t cols_);

  double* column(std::size_t p) { return values.data() + p * rows; }
  const double* column(std::size_t p) const { return values.data() + p * rows; }
  double& operator()(std::size_t r, std::size_t c) { return values[r + c * rows]; }
  double operator()(std::size_t r, std::size_t c) const { return values[r + c * rows]; }
  // Appends a column of `rows` values.
  void append(const double* values_of_column);

  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<double> values;
};

// op(a) op(b) through BLAS.
RealColumns product(const blas::ThreadScope& scope, blas::Op op_a, const RealColumns& a,
                    blas::Op op_b, const RealColumns& b);

// The columns `picked` of m.
RealColumns columns_of(const RealColumns& m, const std::vector<std::size_t>& picked);

// The eigenvalues (ascending) and eigenvectors of a real symmetric matrix.
struct SymmetricEigen {
  std::vector<double> values;
  RealColumns vectors;
};
SymmetricEigen symmetric_eigen(const blas::ThreadScope& scope, RealColumns matrix);

// The change of basis C that makes k columns W with Gram matrix `gram` = W^T W orthonormal, W C:
// U diag(lambda)^(-1/2) over the eigenvalues lambda above `dependent` times the largest (k x r);
// none when the Gram matrix is the identity to `orthonormal` in every entry.
std::optional<RealColumns> orthonormalising_change(const blas::ThreadScope& scope,
                                                   const RealColumns& gram, double orthonormal,
                                                   double dependent);

// Orthonormalises the columns in place, in order, by Gram-Schmidt twice; returns false when a
// column is not independent of those before it to `tolerance` of its norm.
bool orthonormalise(RealColumns& m, double tolerance);

double dot(const double* a, const double* b, std::size_t n);

// A reproducible source of normally distributed numbers, the same on every platform.
class NormalNumbers {
 public:
  explicit NormalNumbers(std::uint64_t seed) : state_(seed) {}
  double next();
  // A vector of n numbers scaled to unit norm.
  std::vector<double> unit_vector(std::size_t n);

 private:
  std::uint64_t bits();
  std::uint64_t state_;
  double spare_ = 0.0;
  bool has_spare_ = false;
};

}  // namespace gorvu
