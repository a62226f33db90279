#include "core/blas.hpp"

#include <algorithm>
#include <climits>
#include <mutex>
#include <string>
#include <thread>

#include "core/failure.hpp"

// Fortran LAPACK/BLAS entry points with 32-bit integers. The bundled OpenBLAS build prefixes its
// symbols so that it cannot clash with another copy loaded into the same interpreter.
#define GORVU_CONCAT_INNER(a, b) a##b
#define GORVU_CONCAT(a, b) GORVU_CONCAT_INNER(a, b)
#ifdef GORVU_LAPACK_SYMBOL_PREFIX
#define GORVU_FORTRAN(name) GORVU_CONCAT(GORVU_LAPACK_SYMBOL_PREFIX, name##_)
#define GORVU_OPENBLAS(name) GORVU_CONCAT(GORVU_LAPACK_SYMBOL_PREFIX, name)
#else
#define GORVU_FORTRAN(name) name##_
#define GORVU_OPENBLAS(name) name
#endif

using lapack_int = int;
using gorvu::Complex;

// The Fortran matrix product, for real (dgemm) and complex (zgemm) scalars.
template <typename Scalar>
using Gemm = void(const char* transa, const char* transb, const lapack_int* m, const lapack_int* n,
                  const lapack_int* k, const Scalar* alpha, const Scalar* a, const lapack_int* lda,
                  const Scalar* b, const lapack_int* ldb, const Scalar* beta, Scalar* c,
                  const lapack_int* ldc, std::size_t transa_length, std::size_t transb_length);

extern "C" {
Gemm<Complex> GORVU_FORTRAN(zgemm);
Gemm<double> GORVU_FORTRAN(dgemm);
void GORVU_FORTRAN(zheevd)(const char* jobz, const char* uplo, const lapack_int* n, Complex* a,
                           const lapack_int* lda, double* w, Complex* work, const lapack_int* lwork,
                           double* rwork, const lapack_int* lrwork, lapack_int* iwork,
                           const lapack_int* liwork, lapack_int* info, std::size_t jobz_length,
                           std::size_t uplo_length);
void GORVU_FORTRAN(dsyevd)(const char* jobz, const char* uplo, const lapack_int* n, double* a,
                           const lapack_int* lda, double* w, double* work, const lapack_int* lwork,
                           lapack_int* iwork, const lapack_int* liwork, lapack_int* info,
                           std::size_t jobz_length, std::size_t uplo_length);
void GORVU_FORTRAN(zgesdd)(const char* jobz, const lapack_int* m, const lapack_int* n, Complex* a,
                           const lapack_int* lda, double* s, Complex* u, const lapack_int* ldu,
                           Complex* vt, const lapack_int* ldvt, Complex* work,
                           const lapack_int* lwork, double* rwork, lapack_int* iwork,
                           lapack_int* info, std::size_t jobz_length);
// Present in OpenBLAS only; a system LAPACK without them keeps to its own setting.
void GORVU_OPENBLAS(openblas_set_num_threads)(int threads) __attribute__((weak));
int GORVU_OPENBLAS(openblas_get_num_threads)() __attribute__((weak));
}

namespace gorvu::blas {

namespace {

// Every dimension handed to LAPACK or BLAS must fit its 32-bit integers.
lapack_int dimension(std::size_t value) {
  if (value > static_cast<std::size_t>(INT_MAX)) {
    fail("dimension " + std::to_string(value) + " exceeds the 32-bit integer range of LAPACK");
  }
  return static_cast<lapack_int>(value);
}

lapack_int leading(std::size_t value) { return dimension(std::max<std::size_t>(1, value)); }

bool controls_threads() {
  return GORVU_OPENBLAS(openblas_set_num_threads) != nullptr &&
         GORVU_OPENBLAS(openblas_get_num_threads) != nullptr;
}

// Routines running now, and the library's own setting from before the first of them.
std::mutex scope_mutex;
std::size_t scopes_active = 0;
int saved_threads = 1;

std::size_t hardware_threads() {
  return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

void check_info(const char* routine, lapack_int info) {
  if (info < 0) {
    fail(std::string("LAPACK ") + routine + " failed: invalid argument value (return code " +
         std::to_string(info) + ")");
  }
  if (info > 0) {
    fail(std::string("LAPACK ") + routine + " failed: computational failure (return code " +
         std::to_string(info) + ")");
  }
}

// The integer and character arguments of a matrix product, checked for LAPACK's 32 bits.
struct GemmArguments {
  GemmArguments(Op op_a, Op op_b, std::size_t rows, std::size_t cols, std::size_t inner,
                std::size_t lead_a, std::size_t lead_b, std::size_t lead_c)
      : m(dimension(rows)),
        n(dimension(cols)),
        k(dimension(inner)),
        lda(leading(lead_a)),
        ldb(leading(lead_b)),
        ldc(leading(lead_c)),
        transa(static_cast<char>(op_a)),
        transb(static_cast<char>(op_b)) {}
  lapack_int m, n, k, lda, ldb, ldc;
  char transa, transb;
};

// The library's working buffer for one thread: 32 MiB and a little.
constexpr std::size_t kWorkingBufferBytes = (std::size_t{32} << 20) + (std::size_t{1} << 16);

// The fixed arguments of the divide-and-conquer eigensolvers: eigenvectors, from the upper
// triangle of an n x n matrix, and the workspace query.
struct EigenJob {
  explicit EigenJob(std::size_t n) : order(dimension(n)) {}
  const char job = 'V';
  const char upper = 'U';
  const lapack_int order;
  lapack_int info = 0;
  lapack_int query = -1;
};

// A workspace of the size a LAPACK query reported (in a double, as LAPACK reports sizes), with
// that size as LAPACK takes it.
template <typename T>
struct Workspace {
  explicit Workspace(double reported)
      : values(static_cast<std::size_t>(std::max(1.0, reported))), size(dimension(values.size())) {}
  std::vector<T> values;
  lapack_int size;
};

}  // namespace

AddressReservation reserve_thread_room() {
  return AddressReservation(kWorkingBufferBytes + kThreadStartBytes);
}

ThreadScope::ThreadScope()
    : allowed_(hardware_threads()), room_held_(true), room_(kWorkingBufferBytes) {
  if (!room_.held()) {
    throw OutOfMemory("cannot reserve the " + std::to_string(kWorkingBufferBytes >> 20) +
                      " MiB of address space that the BLAS library needs for a working buffer");
  }
  if (!controls_threads()) return;
  const std::lock_guard lock(scope_mutex);
  if (scopes_active++ == 0) {
    saved_threads = GORVU_OPENBLAS(openblas_get_num_threads)();
    if (saved_threads != 1) GORVU_OPENBLAS(openblas_set_num_threads)(1);
  }
  allowed_ = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(saved_threads, 1)), 1,
                                     hardware_threads());
}

// The library's setting is the user's again, unless the user set it meanwhile: a setting other
// than the one thread left here is theirs, and it stays.
ThreadScope::~ThreadScope() {
  if (!controls_threads()) return;
  const std::lock_guard lock(scope_mutex);
  if (--scopes_active == 0 && GORVU_OPENBLAS(openblas_get_num_threads)() == 1) {
    GORVU_OPENBLAS(openblas_set_num_threads)(saved_threads);
  }
}

// Another thread of the process may set the library's threads while a routine runs (a
// threadpoolctl limit entered or left): every call sets it back to one first, so that results do
// not depend on what happened meanwhile. The setting to give back stays the one from before.
void ThreadScope::hold() const {
  if (room_held_.load(std::memory_order_acquire)) {
    const std::lock_guard lock(scope_mutex);
    room_.release();
    room_held_.store(false, std::memory_order_release);
  }
  if (!controls_threads() || GORVU_OPENBLAS(openblas_get_num_threads)() == 1) return;
  const std::lock_guard lock(scope_mutex);
  GORVU_OPENBLAS(openblas_set_num_threads)(1);
}

void gemm(const ThreadScope& scope, Op op_a, Op op_b, std::size_t m, std::size_t n, std::size_t k,
          const Complex* a, std::size_t lda, const Complex* b, std::size_t ldb, Complex* c,
          std::size_t ldc, bool accumulate) {
  if (m == 0 || n == 0) return;
  const GemmArguments g(op_a, op_b, m, n, k, lda, ldb, ldc);
  scope.hold();
  const Complex one{1.0, 0.0};
  const Complex beta{accumulate ? 1.0 : 0.0, 0.0};
  GORVU_FORTRAN(zgemm)(&g.transa, &g.transb, &g.m, &g.n, &g.k, &one, a, &g.lda, b, &g.ldb, &beta, c,
                       &g.ldc, 1, 1);
}

void dgemm(const ThreadScope& scope, Op op_a, Op op_b, std::size_t m, std::size_t n, std::size_t k,
           double alpha, const double* a, std::size_t lda, const double* b, std::size_t ldb,
           double beta, double* c, std::size_t ldc) {
  if (m == 0 || n == 0) return;
  const GemmArguments g(op_a, op_b, m, n, k, lda, ldb, ldc);
  scope.hold();
  GORVU_FORTRAN(dgemm)(&g.transa, &g.transb, &g.m, &g.n, &g.k, &alpha, a, &g.lda, b, &g.ldb, &beta,
                       c, &g.ldc, 1, 1);
}

namespace {

// The eigenvalues in ascending order, `solve(job, values)` leaving the eigenvectors in place of
// the matrix.
template <typename Solve>
std::vector<double> eigen_by(const ThreadScope& scope, std::size_t n, Solve solve) {
  std::vector<double> values(n);
  if (n == 0) return values;
  EigenJob e(n);
  scope.hold();
  solve(e, values.data());
  return values;
}

}  // namespace

std::vector<double> hermitian_eigen(const ThreadScope& scope, std::vector<Complex>& a,
                                    std::size_t n) {
  return eigen_by(scope, n, [&](EigenJob& e, double* values) {
    Complex work_size{0.0, 0.0};
    double rwork_size = 0.0;
    lapack_int iwork_size = 0;
    GORVU_FORTRAN(zheevd)(&e.job, &e.upper, &e.order, a.data(), &e.order, values, &work_size,
                          &e.query, &rwork_size, &e.query, &iwork_size, &e.query, &e.info, 1, 1);
    check_info("zheevd", e.info);
    Workspace<Complex> work(work_size.real());
    Workspace<double> rwork(rwork_size);
    Workspace<lapack_int> iwork(static_cast<double>(iwork_size));
    GORVU_FORTRAN(zheevd)(&e.job, &e.upper, &e.order, a.data(), &e.order, values,
                          work.values.data(), &work.size, rwork.values.data(), &rwork.size,
                          iwork.values.data(), &iwork.size, &e.info, 1, 1);
    check_info("zheevd", e.info);
  });
}

std::vector<double> symmetric_eigen(const ThreadScope& scope, std::vector<double>& a,
                                    std::size_t n) {
  return eigen_by(scope, n, [&](EigenJob& e, double* values) {
    double work_size = 0.0;
    lapack_int iwork_size = 0;
    GORVU_FORTRAN(dsyevd)(&e.job, &e.upper, &e.order, a.data(), &e.order, values, &work_size,
                          &e.query, &iwork_size, &e.query, &e.info, 1, 1);
    check_info("dsyevd", e.info);
    Workspace<double> work(work_size);
    Workspace<lapack_int> iwork(static_cast<double>(iwork_size));
    GORVU_FORTRAN(dsyevd)(&e.job, &e.upper, &e.order, a.data(), &e.order, values,
                          work.values.data(), &work.size, iwork.values.data(), &iwork.size, &e.info,
                          1, 1);
    check_info("dsyevd", e.info);
  });
}

SingularValueDecomposition thin_svd(const ThreadScope& scope, const Complex* a, std::size_t m,
                                    std::size_t n) {
  const std::size_t r = std::min(m, n);
  SingularValueDecomposition svd{std::vector<double>(r), std::vector<Complex>(m * r),
                                 std::vector<Complex>(r * n)};
  if (r == 0) return svd;
  std::vector<Complex> copy(a, a + m * n);  // LAPACK destroys its input
  scope.hold();
  const lapack_int rows = dimension(m);
  const lapack_int cols = dimension(n);
  const lapack_int lda = leading(m);
  const lapack_int ldvt = leading(r);
  const char job = 'S';
  std::vector<lapack_int> iwork(8 * r);
  const std::size_t large = std::max(m, n);
  std::vector<double> rwork(r * std::max(5 * r + 7, 2 * large + 2 * r + 1));
  lapack_int info = 0;
  const lapack_int query = -1;
  Complex work_size{0.0, 0.0};
  GORVU_FORTRAN(zgesdd)(&job, &rows, &cols, copy.data(), &lda, svd.s.data(), svd.u.data(), &lda,
                        svd.vh.data(), &ldvt, &work_size, &query, rwork.data(), iwork.data(), &info,
                        1);
  check_info("zgesdd", info);
  Workspace<Complex> work(work_size.real());
  GORVU_FORTRAN(zgesdd)(&job, &rows, &cols, copy.data(), &lda, svd.s.data(), svd.u.data(), &lda,
                        svd.vh.data(), &ldvt, work.values.data(), &work.size, rwork.data(),
                        iwork.data(), &info, 1);
  check_info("zgesdd", info);
  return svd;
}

}  // namespace gorvu::blas
