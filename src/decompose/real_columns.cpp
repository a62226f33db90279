/*
 * Does dense linear algebra on real matrices stored column by column, and draws seeded normal
 * numbers. Products and eigenproblems go to the BLAS wrapper, with the row count as leading
 * dimension. Columns are made orthonormal in one of two ways: from their Gram matrix, which yields
 * a change of basis and drops dependent directions, or directly in place, which stops at a
 * dependent column.
 */
#include "decompose/real_columns.hpp"

#include <cmath>
#include <numbers>

#include "core/matrix.hpp"

namespace gorvu {

RealColumns::RealColumns(std::size_t rows_, std::size_t cols_)
    : rows(rows_), cols(cols_), values(RealMatrix::checked_size(rows_, cols_), 0.0) {}

// The source must not point into this matrix's own values, and growth can invalidate pointers
// taken earlier from column().
void RealColumns::append(const double* values_of_column) {
  values.insert(values.end(), values_of_column, values_of_column + rows);
  ++cols;
}

RealColumns product(const blas::ThreadScope& scope, blas::Op op_a, const RealColumns& a,
                    blas::Op op_b, const RealColumns& b) {
  const bool ta = op_a != blas::Op::None;
  const bool tb = op_b != blas::Op::None;
  const std::size_t m = ta ? a.cols : a.rows;
  const std::size_t k = ta ? a.rows : a.cols;
  const std::size_t n = tb ? b.rows : b.cols;
  RealColumns c(m, n);
  // With no inner dimension every sum is empty, and c is already zero.
  if (k == 0) return c;
  blas::dgemm(scope, op_a, op_b, m, n, k, 1.0, a.values.data(), a.rows, b.values.data(), b.rows,
              0.0, c.values.data(), m);
  return c;
}

RealColumns columns_of(const RealColumns& m, const std::vector<std::size_t>& picked) {
  RealColumns result(m.rows, 0);
  result.values.reserve(m.rows * picked.size());
  for (std::size_t p : picked) result.append(m.column(p));
  return result;
}

SymmetricEigen symmetric_eigen(const blas::ThreadScope& scope, RealColumns matrix) {
  // The matrix is overwritten by its eigenvectors, so it is moved out only after this call.
  std::vector<double> values = blas::symmetric_eigen(scope, matrix.values, matrix.rows);
  return {std::move(values), std::move(matrix)};
}

std::optional<RealColumns> orthonormalising_change(const blas::ThreadScope& scope,
                                                   const RealColumns& gram, double orthonormal,
                                                   double dependent) {
  bool identity = true;
  for (std::size_t i = 0; i < gram.rows && identity; ++i) {
    for (std::size_t j = 0; j < gram.cols; ++j) {
      if (std::abs(gram(i, j) - (i == j ? 1.0 : 0.0)) > orthonormal) {
        identity = false;
        break;
      }
    }
  }
  // An empty Gram matrix also leaves here, so back() below has an eigenvalue to read.
  if (identity) return std::nullopt;
  SymmetricEigen eigen = symmetric_eigen(scope, gram);
  const double largest = eigen.values.back();
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < eigen.values.size(); ++i) {
    // With dependent = 1e-10, eigenvalues 1e-12, 0.5 and 2 keep the last two; 2 is then scaled by
    // about 0.707. An all-zero Gram matrix keeps none, since 0 > 0 fails.
    if (eigen.values[i] > dependent * largest) kept.push_back(i);
  }
  RealColumns change = columns_of(eigen.vectors, kept);
  for (std::size_t c = 0; c < kept.size(); ++c) {
    const double scale = 1.0 / std::sqrt(eigen.values[kept[c]]);
    for (std::size_t i = 0; i < change.rows; ++i) change(i, c) *= scale;
  }
  return change;
}

double dot(const double* a, const double* b, std::size_t n) {
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

bool orthonormalise(RealColumns& m, double tolerance) {
  for (std::size_t p = 0; p < m.cols; ++p) {
    double* v = m.column(p);
    const double before = std::sqrt(dot(v, v, m.rows));
    // The second pass removes the overlap that rounding leaves after the first.
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t q = 0; q < p; ++q) {
        const double* u = m.column(q);
        const double overlap = dot(u, v, m.rows);
        for (std::size_t i = 0; i < m.rows; ++i) v[i] -= overlap * u[i];
      }
    }
    const double after = std::sqrt(dot(v, v, m.rows));
    // Written negated so that NaN fails too; a zero column also stops here, before the division.
    // On failure the earlier columns are already orthonormal and this one is left reduced.
    if (!(after > tolerance * before)) return false;
    for (std::size_t i = 0; i < m.rows; ++i) v[i] /= after;
  }
  return true;
}

std::uint64_t NormalNumbers::bits() {
  // splitmix64
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

double NormalNumbers::next() {
  if (has_spare_) {
    has_spare_ = false;
    return spare_;
  }
  // Box-Muller on two uniform numbers in (0, 1]
  const double u = (static_cast<double>(bits() >> 11) + 1.0) * 0x1.0p-53;
  const double v = static_cast<double>(bits() >> 11) * 0x1.0p-53;
  // u is at least 2^-53, so the logarithm is finite and the radius at most about 8.57.
  const double radius = std::sqrt(-2.0 * std::log(u));
  const double angle = 2.0 * std::numbers::pi * v;
  spare_ = radius * std::sin(angle);
  has_spare_ = true;
  return radius * std::cos(angle);
}

// An odd number of draws leaves a spare that the next call uses first, so results depend on the
// order of calls.
std::vector<double> NormalNumbers::unit_vector(std::size_t n) {
  std::vector<double> v(n);
  for (double& x : v) x = next();
  const double norm = std::sqrt(dot(v.data(), v.data(), n));
  for (double& x : v) x /= norm;
  return v;
}

}  // namespace gorvu
