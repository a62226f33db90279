#pragma once

#include <cstddef>
#include <vector>

#include "core/complex.hpp"

// The dense linear algebra the routines need, through LAPACK and BLAS. Matrices are column-major.
// Every call runs on the calling thread only: a call of this module uses one core, so that calls
// from several Python threads scale and a busy neighbour process cannot stall BLAS worker threads.
namespace gorvu::blas {

enum class Op : char { None = 'N', Transpose = 'T', Adjoint = 'C' };

// C = op(A) op(B), or C += op(A) op(B) when `accumulate`. op(A) is m x k, op(B) is k x n.
void gemm(Op op_a, Op op_b, std::size_t m, std::size_t n, std::size_t k, const Complex* a,
          std::size_t lda, const Complex* b, std::size_t ldb, Complex* c, std::size_t ldc,
          bool accumulate = false);

// Eigenvalues in ascending order of the Hermitian n x n matrix `a` (its upper triangle is read);
// `a` is overwritten by the orthonormal eigenvectors, one per column.
std::vector<double> hermitian_eigen(std::vector<Complex>& a, std::size_t n);

// Thin singular value decomposition A = U diag(s) V^H of an m x n matrix, r = min(m, n): U is
// m x r, `vh` holds V^H (r x n), s is in descending order.
struct SingularValueDecomposition {
  std::vector<double> s;
  std::vector<Complex> u;
  std::vector<Complex> vh;
};
SingularValueDecomposition thin_svd(const Complex* a, std::size_t m, std::size_t n);

}  // namespace gorvu::blas
