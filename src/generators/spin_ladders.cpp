#include "generators/spin_ladders.hpp"

#include <cmath>
#include <utility>

namespace gorvu {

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

// sqrt(a_k * b_k) over the run of magnetic numbers from `start` to `end`, where (a_k, b_k) =
// factors(m_k); entry k goes to (k, k + 1) of J+ or to (k + 1, k) of J-, for k = 0 ... n - 2.
template <typename Factors>
std::vector<double> ladder(double j, double start, double end, Factors factors, bool needs_rows) {
  const std::uint64_t n = spin_dimension(j);
  RealMatrix::checked_size(n, n);
  const DescendingRun run(start, end);
  std::vector<double> values;
  values.reserve(run.length());
  for (std::uint64_t k = 0; k < run.length(); ++k) {
    const auto [a, b] = factors(run[k]);
    values.push_back(std::sqrt(a * b));
  }
  if (needs_rows && n == 0) fail(index_out_of_bounds_message(0, 0));
  const std::uint64_t count = n == 0 ? 0 : n - 1;
  if (count > values.size()) fail(index_out_of_bounds_message(values.size(), values.size()));
  values.resize(count);
  return values;
}

}  // namespace

// Dimension 2j + 1: (j + j) + 1.0 truncated toward zero, with negative values and NaN giving 0
// and values beyond the unsigned range giving its largest value.
std::uint64_t spin_dimension(double j) {
  const double n = (j + j) + 1.0;
  if (!(n > 0.0)) return 0;
  if (n >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(n);
}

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

// The non-zero entries of J_z, J+ and J- as vectors: the builders' whole work, with the failures
// they have, in their order. The shape is checked first, as building the matrix would.
std::vector<double> jz_diagonal(double j) {
  const std::uint64_t n = spin_dimension(j);
  RealMatrix::checked_size(n, n);
  const DescendingRun run(j, -1.0 - j);
  std::vector<double> diagonal(n);
  for (std::uint64_t k = 0; k < n; ++k) diagonal[k] = run[k];
  return diagonal;
}

std::vector<double> jplus_superdiagonal(double j) {
  return ladder(
      j, j - 1.0, -1.0 - j, [j](double m) { return std::pair{j - m, (m + j) + 1.0}; }, true);
}

std::vector<double> jminus_subdiagonal(double j) {
  return ladder(j, j, -j, [j](double m) { return std::pair{m + j, ((-m) + j) + 1.0}; }, false);
}

}  // namespace gorvu
