/*
 * Finds the coefficients that express a matrix in a basis, using LAPACK's SVD-based zgelsd.
 * stack_basis checks the basis and lays it out as one system, which expand_in_basis solves for one
 * target at a time and leaves unchanged for the next. The target is flattened in the same
 * row-by-row order as the basis, so each equation concerns one matrix position.
 */
#include "lie_algebra/least_squares.hpp"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "lie_algebra/lapack.hpp"

namespace gorvu {

namespace {

constexpr double kNegligible = 1e-8;

// A negative code gives the position of the rejected argument, so -5 means lda; a positive one
// means the SVD did not converge.
void check_lapack_info(lapack::integer info) {
  if (info < 0) {
    fail("LAPACK zgelsd failed: invalid argument value (return code " + std::to_string(info) + ")");
  }
  if (info > 0) {
    fail("LAPACK zgelsd failed: computational failure (return code " + std::to_string(info) + ")");
  }
}

// A workspace size reported by the query: a value in (-1, 2^64) truncated toward zero.
std::size_t workspace_size(double reported, const char* name) {
  // The negated range makes NaN fail too. The bounds keep the cast defined: -0.5 truncates to 0,
  // while 2^64 would not fit.
  if (!(reported > -1.0 && reported < 18446744073709551616.0)) {
    fail(absent_value_message(std::string("the workspace query gave no usable size for ") + name));
  }
  return static_cast<std::size_t>(reported);
}

}  // namespace

double rank_tolerance(std::size_t m, std::size_t n) {
  // The 1 keeps the tolerance positive for an empty system. For m = 9 and n = 8 the result is 9 *
  // 2^-53, about 1e-15.
  return static_cast<double>(std::max<std::size_t>({m, n, 1})) * (DBL_EPSILON / 2);
}

bool is_negligible(Complex z) {
  return std::abs(z.real()) <= kNegligible && std::abs(z.imag()) <= kNegligible;
}

ComplexMatrix stack_basis(const Basis& basis, std::size_t d) {
  const std::size_t m = ComplexMatrix::checked_size(d, d);
  for (std::size_t k = 0; k < basis.size(); ++k) {
    const ComplexMatrix& matrix = basis[k];
    // The copy below reads raw storage, so a column-major matrix would enter the system
    // transposed.
    if (!matrix.is_row_major() && matrix.size() != 0) {
      fail(absent_value_message("basis matrix " + std::to_string(k) +
                                " is not held in row-major contiguous storage"));
    }
    if (matrix.size() < m) fail("shape error: out of bounds indexing");
  }
  // LAPACK reads the system column by column, so each basis vector becomes one contiguous column.
  ComplexMatrix system(m, basis.size(), StorageOrder::ColumnMajor);
  for (std::size_t k = 0; k < basis.size(); ++k) {
    const Complex* vector = basis[k].data();
    if (!std::all_of(vector, vector + m, is_finite)) {
      fail("basis matrix " + std::to_string(k) + " holds a non-finite value (NaN or infinity)");
    }
    // With d = 2, entry (1, 0) of matrix 1 is vector[2] and lands at 1 * 4 + 2 = 6.
    std::copy(vector, vector + m, system.data() + k * m);
  }
  return system;
}

CoefficientVector expand_in_basis(const ComplexMatrix& system, const ComplexMatrix& target) {
  const std::size_t m = system.rows();
  const std::size_t n = system.cols();
  // Only the entry count must match; the target's shape is not compared.
  if (target.size() != m) fail("shape error: incompatible shapes");

  const lapack::integer rows = lapack::dimension(m);
  const lapack::integer cols = lapack::dimension(n);
  // b holds m entries going in and n coming out, so it is sized for the larger.
  const lapack::integer rhs_rows = lapack::dimension(std::max(m, n));
  const lapack::integer lda = std::max<lapack::integer>(1, rows);
  const lapack::integer ldb = std::max<lapack::integer>(1, rhs_rows);
  const lapack::integer nrhs = 1;
  const double rcond = rank_tolerance(m, n);

  // zgelsd destroys its matrix argument, so it gets a copy.
  std::vector<Complex> a(system.data(), system.data() + system.size());
  std::vector<Complex> b(static_cast<std::size_t>(rhs_rows), Complex{0.0, 0.0});
  std::size_t position = 0;
  for (std::size_t r = 0; r < target.rows(); ++r) {
    for (std::size_t c = 0; c < target.cols(); ++c) b[position++] = target(r, c);
  }
  std::vector<double> singular_values(std::max<std::size_t>(1, std::min(m, n)));
  lapack::integer rank = 0;
  lapack::integer info = 0;

  Complex work_query{0.0, 0.0};
  double rwork_query = 0.0;
  lapack::integer iwork_query = 0;
  const lapack::integer query = -1;
  // With lwork = -1 zgelsd only reports workspace sizes, so a and b are still intact for the
  // solving call.
  GORVU_FORTRAN(zgelsd)(&rows, &cols, &nrhs, a.data(), &lda, b.data(), &ldb, singular_values.data(),
                        &rcond, &rank, &work_query, &query, &rwork_query, &iwork_query, &info);
  check_lapack_info(info);

  if (work_query.imag() != 0.0) {
    fail(absent_value_message("the workspace query gave a complex size for WORK"));
  }
  const std::size_t lwork = workspace_size(work_query.real(), "WORK");
  const std::size_t lrwork = workspace_size(rwork_query, "RWORK");
  if (iwork_query < 0) fail(absent_value_message("the workspace query gave no size for IWORK"));
  const lapack::integer lwork_arg = lapack::dimension(lwork);

  std::vector<Complex> work(std::max<std::size_t>(1, lwork));
  std::vector<double> rwork(std::max<std::size_t>(1, lrwork));
  std::vector<lapack::integer> iwork(std::max<std::size_t>(1, iwork_query));
  GORVU_FORTRAN(zgelsd)(&rows, &cols, &nrhs, a.data(), &lda, b.data(), &ldb, singular_values.data(),
                        &rcond, &rank, work.data(), &lwork_arg, rwork.data(), iwork.data(), &info);
  check_lapack_info(info);

  // The solution fills the first n entries of b; when m > n the rest is not part of it and is
  // dropped.
  return CoefficientVector(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace gorvu
