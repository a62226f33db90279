#pragma once

#include <complex>

// Fortran LAPACK/BLAS entry points with 32-bit integers. The bundled OpenBLAS build prefixes its
// symbols so that it cannot clash with another copy loaded into the same interpreter.
#define GORVU_CONCAT_INNER(a, b) a##b
#define GORVU_CONCAT(a, b) GORVU_CONCAT_INNER(a, b)
#ifdef GORVU_LAPACK_SYMBOL_PREFIX
#define GORVU_FORTRAN(name) GORVU_CONCAT(GORVU_LAPACK_SYMBOL_PREFIX, name##_)
#else
#define GORVU_FORTRAN(name) name##_
#endif

namespace gorvu::lapack {

using integer = int;
using complex = std::complex<double>;

}  // namespace gorvu::lapack

extern "C" {

void GORVU_FORTRAN(zgelsd)(const gorvu::lapack::integer* m, const gorvu::lapack::integer* n,
                           const gorvu::lapack::integer* nrhs, gorvu::lapack::complex* a,
                           const gorvu::lapack::integer* lda, gorvu::lapack::complex* b,
                           const gorvu::lapack::integer* ldb, double* s, const double* rcond,
                           gorvu::lapack::integer* rank, gorvu::lapack::complex* work,
                           const gorvu::lapack::integer* lwork, double* rwork,
                           gorvu::lapack::integer* iwork, gorvu::lapack::integer* info);
}
