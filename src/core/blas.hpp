#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "core/complex.hpp"
#include "core/memory.hpp"

// The dense linear algebra the routines need, through LAPACK and BLAS. Matrices are column-major.
namespace gorvu::blas {

// While any routine of this module runs, the BLAS library computes on the calling thread only:
// its own worker threads divide each product statically and spin while they wait, so a busy
// neighbour process would stall all of them. Routines that gain from more cores run their own
// threads, which take work as they free up, within the limit that the user set for the library
// (OPENBLAS_NUM_THREADS, or a threadpoolctl limit); the library gets that setting back when the
// last routine ends.
//
// The library maps a working buffer for each thread that calls it while others do, and ends the
// process when it cannot: a scope therefore holds address space for the calling thread's buffer
// from its start, where it can still fail with OutOfMemory, until just before its first call.
class ThreadScope {
 public:
  ThreadScope();
  ~ThreadScope();
  ThreadScope(const ThreadScope&) = delete;
  ThreadScope& operator=(const ThreadScope&) = delete;

  // Threads this routine may use in all, at least 1.
  std::size_t allowed() const { return allowed_; }

  // Keeps the library on the calling thread; every call below makes it first.
  void hold() const;

 private:
  std::size_t allowed_;
  mutable std::atomic<bool> room_held_;
  mutable AddressReservation room_;
};

// Address space for one more thread that calls the library while others do: its working buffer and,
// in front of it, kThreadStartBytes for the thread's own first allocations (its thread-local state,
// the C library's arena), which the thread gives back first. Not held when there is no room; a
// routine then runs on fewer threads.
inline constexpr std::size_t kThreadStartBytes = std::size_t{1} << 20;
AddressReservation reserve_thread_room();

enum class Op : char { None = 'N', Transpose = 'T', Adjoint = 'C' };

// Every call below takes the scope it runs in, so that no BLAS call can run outside one.

// C = op(A) op(B), or C += op(A) op(B) when `accumulate`. op(A) is m x k, op(B) is k x n.
void gemm(const ThreadScope& scope, Op op_a, Op op_b, std::size_t m, std::size_t n, std::size_t k,
          const Complex* a, std::size_t lda, const Complex* b, std::size_t ldb, Complex* c,
          std::size_t ldc, bool accumulate = false);

// C = alpha op(A) op(B) + beta C for real matrices.
void dgemm(const ThreadScope& scope, Op op_a, Op op_b, std::size_t m, std::size_t n, std::size_t k,
           double alpha, const double* a, std::size_t lda, const double* b, std::size_t ldb,
           double beta, double* c, std::size_t ldc);

// Eigenvalues in ascending order of the Hermitian n x n matrix `a` (its upper triangle is read);
// `a` is overwritten by the orthonormal eigenvectors, one per column.
std::vector<double> hermitian_eigen(const ThreadScope& scope, std::vector<Complex>& a,
                                    std::size_t n);

// Eigenvalues in ascending order of the real symmetric n x n matrix `a` (its upper triangle is
// read); `a` is overwritten by the orthonormal eigenvectors, one per column.
std::vector<double> symmetric_eigen(const ThreadScope& scope, std::vector<double>& a,
                                    std::size_t n);

// Thin singular value decomposition A = U diag(s) V^H of an m x n matrix, r = min(m, n): U is
// m x r, `vh` holds V^H (r x n), s is in descending order.
struct SingularValueDecomposition {
  std::vector<double> s;
  std::vector<Complex> u;
  std::vector<Complex> vh;
};
SingularValueDecomposition thin_svd(const ThreadScope& scope, const Complex* a, std::size_t m,
                                    std::size_t n);

}  // namespace gorvu::blas
