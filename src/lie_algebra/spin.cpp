#include "lie_algebra/spin.hpp"

#include <cmath>
#include <vector>

#include "lie_algebra/matrix_ops.hpp"

namespace gorvu {

std::uint64_t spin_dimension(double j) {
  const double n = (j + j) + 1.0;
  if (!(n > 0.0)) return 0;
  if (n >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(n);
}

namespace {

// Elements start, start - 1, ... down to but excluding `end`.
class DescendingRun {
 public:
  DescendingRun(double start, double end) : start_(start) {
    const double length = std::ceil(-(end - start));
    if (!(length > -1.0 && length < 18446744073709551616.0)) {
      fail(
          "converting the length of the run to an unsigned size must not fail: the sign of "
          "end - start likely differs from the sign of the step");
    }
    length_ = static_cast<std::uint64_t>(length);
  }

  std::uint64_t length() const { return length_; }

  double operator[](std::uint64_t i) const {
    if (i >= length_) fail(index_out_of_bounds_message(length_, i));
    return start_ - static_cast<double>(i);
  }

 private:
  double start_;
  std::uint64_t length_ = 0;
};

// Whole spin matrices must fit together with their working copies; a hopeless size fails before
// anything is built. Sizes whose shape or byte count overflow are left to the builders, which
// report them with their own failures.
void require_room_for_square_matrices(std::uint64_t n, std::uint64_t bytes_per_entry) {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  if (!checked_multiply(n, n, count) || count > static_cast<std::uint64_t>(INT64_MAX) ||
      !checked_multiply(count, sizeof(double), bytes) || bytes > PTRDIFF_MAX) {
    return;
  }
  require_memory(count, bytes_per_entry);
}

// sqrt(a_k * b_k) for every element m_k of the run.
template <typename Factors>
std::vector<double> ladder_coefficients(const DescendingRun& run, Factors factors) {
  std::vector<double> values;
  values.reserve(run.length());
  for (std::uint64_t k = 0; k < run.length(); ++k) {
    const auto [a, b] = factors(run[k]);
    values.push_back(std::sqrt(a * b));
  }
  return values;
}

}  // namespace

RealMatrix spin_jz(double j) {
  const std::uint64_t n = spin_dimension(j);
  RealMatrix jz(n, n);
  const DescendingRun run(j, -1.0 - j);
  for (std::uint64_t k = 0; k < n; ++k) jz.at(k, k) = run[k];
  return jz;
}

RealMatrix spin_jplus(double j) {
  const std::uint64_t n = spin_dimension(j);
  RealMatrix jplus(n, n);
  const DescendingRun run(j - 1.0, -1.0 - j);
  const auto values =
      ladder_coefficients(run, [j](double m) { return std::pair{j - m, (m + j) + 1.0}; });
  if (n == 0) fail(index_out_of_bounds_message(0, 0));
  for (std::uint64_t k = 0; k + 1 < n; ++k) {
    if (k >= values.size()) fail(index_out_of_bounds_message(values.size(), k));
    jplus.at(k, k + 1) = values[k];
  }
  return jplus;
}

RealMatrix spin_jminus(double j) {
  const std::uint64_t n = spin_dimension(j);
  RealMatrix jminus(n, n);
  const DescendingRun run(j, -j);
  const auto values =
      ladder_coefficients(run, [j](double m) { return std::pair{m + j, ((-m) + j) + 1.0}; });
  for (std::uint64_t k = 0; k + 1 < n; ++k) {
    if (k >= values.size()) fail(index_out_of_bounds_message(values.size(), k));
    jminus.at(k + 1, k) = values[k];
  }
  return jminus;
}

namespace {

// (J+ op J-) * 0.5, entry by entry, as a complex matrix.
template <typename Op>
ComplexMatrix half_ladder_combination(double j, Op op) {
  const RealMatrix jplus = spin_jplus(j);
  const RealMatrix jminus = spin_jminus(j);
  RealMatrix combined(jplus.rows(), jplus.cols());
  for (std::size_t i = 0; i < combined.size(); ++i) {
    combined.data()[i] = op(jplus.data()[i], jminus.data()[i]) * 0.5;
  }
  return to_complex(combined);
}

}  // namespace

std::array<ComplexMatrix, 3> gen_su2(double j) {
  // three complex results, one real working matrix being built and the two ladder matrices
  require_room_for_square_matrices(spin_dimension(j), 3 * sizeof(Complex) + 3 * sizeof(double));
  ComplexMatrix jz = to_complex(spin_jz(j));
  ComplexMatrix jx = half_ladder_combination(j, [](double p, double m) { return p + m; });
  ComplexMatrix antisymmetric =
      half_ladder_combination(j, [](double p, double m) { return p - m; });
  return {std::move(jz), std::move(jx), std::move(antisymmetric)};
}

std::array<RealMatrix, 3> gen_sl2(double j) {
  require_room_for_square_matrices(spin_dimension(j), 3 * sizeof(double));
  RealMatrix jz = spin_jz(j);
  RealMatrix jplus = spin_jplus(j);
  RealMatrix jminus = spin_jminus(j);
  return {std::move(jz), std::move(jplus), std::move(jminus)};
}

}  // namespace gorvu
