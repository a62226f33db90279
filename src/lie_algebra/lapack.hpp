/*
 * Declares the Fortran routines zgelsd, zgesdd and zgemm for C++ callers, builds their link names
 * by macro and narrows sizes to the integer type they take. Numbers cross by address and matrices
 * are laid out column by column, so a caller first stores each size as an integer through
 * dimension() and then passes its address.
 */
#pragma once

#include <climits>
#include <complex>
#include <cstddef>
#include <string>

// Fortran LAPACK/BLAS entry points with 32-bit integers. The bundled OpenBLAS build prefixes its
// symbols so that it cannot clash with another copy loaded into the same interpreter.
#define GORVU_CONCAT_INNER(a, b) a##b
// The extra level lets the prefix macro expand before ## pastes it; pasting directly would put the
// macro's own name into the symbol.
#define GORVU_CONCAT(a, b) GORVU_CONCAT_INNER(a, b)
#ifdef GORVU_LAPACK_SYMBOL_PREFIX
#define GORVU_FORTRAN(name) GORVU_CONCAT(GORVU_LAPACK_SYMBOL_PREFIX, name##_)
#else
#define GORVU_FORTRAN(name) name##_
#endif

#include "common/failure.hpp"

namespace gorvu::lapack {

using integer = int;
using complex = std::complex<double>;

// Every dimension handed to LAPACK or BLAS must fit its 32-bit integers.
inline integer dimension(std::size_t value) {
  // The test comes before the cast, since a size such as 4294967295 would typically turn into -1,
  // which as lwork means a workspace query.
  if (value > static_cast<std::size_t>(INT_MAX)) {
    fail("dimension " + std::to_string(value) + " exceeds the 32-bit integer range of LAPACK");
  }
  return static_cast<integer>(value);
}

}  // namespace gorvu::lapack

extern "C" {

// Both a and b are overwritten, and b needs max(m, n) rows because the n solution entries replace
// the m right-hand side entries.
void GORVU_FORTRAN(zgelsd)(const gorvu::lapack::integer* m, const gorvu::lapack::integer* n,
                           const gorvu::lapack::integer* nrhs, gorvu::lapack::complex* a,
                           const gorvu::lapack::integer* lda, gorvu::lapack::complex* b,
                           const gorvu::lapack::integer* ldb, double* s, const double* rcond,
                           gorvu::lapack::integer* rank, gorvu::lapack::complex* work,
                           const gorvu::lapack::integer* lwork, double* rwork,
                           gorvu::lapack::integer* iwork, gorvu::lapack::integer* info);
}

extern "C" {

// The trailing length is the hidden argument that Fortran compilers add for a character argument,
// passed by value after all the others.
void GORVU_FORTRAN(zgesdd)(const char* jobz, const gorvu::lapack::integer* m,
                           const gorvu::lapack::integer* n, gorvu::lapack::complex* a,
                           const gorvu::lapack::integer* lda, double* s, gorvu::lapack::complex* u,
                           const gorvu::lapack::integer* ldu, gorvu::lapack::complex* vt,
                           const gorvu::lapack::integer* ldvt, gorvu::lapack::complex* work,
                           const gorvu::lapack::integer* lwork, double* rwork,
                           gorvu::lapack::integer* iwork, gorvu::lapack::integer* info,
                           std::size_t jobz_length);

void GORVU_FORTRAN(zgemm)(const char* transa, const char* transb, const gorvu::lapack::integer* m,
                          const gorvu::lapack::integer* n, const gorvu::lapack::integer* k,
                          const gorvu::lapack::complex* alpha, const gorvu::lapack::complex* a,
                          const gorvu::lapack::integer* lda, const gorvu::lapack::complex* b,
                          const gorvu::lapack::integer* ldb, const gorvu::lapack::complex* beta,
                          gorvu::lapack::complex* c, const gorvu::lapack::integer* ldc,
                          std::size_t transa_length, std::size_t transb_length);
}
