#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/dense_ops.hpp"
#include "operations/coefficient_walk.hpp"
#include "operations/operations.hpp"

namespace gorvu {

namespace {

constexpr double kNegligibleModulus = 1e-8;

// hypot(re, im) > threshold, calling hypot only where its rounding can decide: the modulus is at
// least the larger part and at most sqrt(2) times it; an infinite part makes it infinite even
// beside a NaN, and a NaN otherwise makes it NaN, which never passes.
bool modulus_exceeds(Complex z, double threshold) {
  const double x = std::abs(z.real());
  const double y = std::abs(z.imag());
  if (std::isinf(x) || std::isinf(y)) return true;
  if (std::isnan(x) || std::isnan(y)) return false;
  const double larger = std::max(x, y);
  if (larger > threshold) return true;
  if (larger <= threshold * 0.5) return false;
  return std::hypot(x, y) > threshold;
}

// Positions of the non-zero entries of each basis matrix, found on first use.
class NonZeroPositions {
 public:
  explicit NonZeroPositions(const Basis& basis) : basis_(basis), positions_(basis.size()) {}

  const std::vector<std::size_t>& of(std::size_t k) {
    if (!positions_[k]) {
      std::vector<std::size_t> found;
      const auto values = basis_[k].values();
      for (std::size_t p = 0; p < values.size(); ++p) {
        if (values[p] != Complex{0.0, 0.0}) found.push_back(p);
      }
      positions_[k] = std::move(found);
    }
    return *positions_[k];
  }

 private:
  const Basis& basis_;
  std::vector<std::optional<std::vector<std::size_t>>> positions_;
};

// result += term * factor, term stretched to the result's shape along axes of length 1.
void add_scaled(ComplexMatrix& result, const ComplexMatrix& term, Complex factor) {
  const std::size_t n = result.rows();
  const bool stretch_rows = term.rows() != n;
  const bool stretch_cols = term.cols() != n;
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) {
      const Complex scaled_entry =
          multiply(term(stretch_rows ? 0 : r, stretch_cols ? 0 : c), factor);
      result(r, c) = add(result(r, c), scaled_entry);
    }
  }
}

}  // namespace

ComplexMatrix su_commutator(const ComplexMatrix& l_a, const ComplexMatrix& l_b,
                            const CommutationTable& f_ijk, const Basis& basis, const Poll& poll) {
  if (basis.empty()) fail(index_out_of_bounds_message(0, 0));
  const std::size_t n = basis[0].rows();
  ComplexMatrix result(n, n);
  NonZeroPositions nonzero(basis);
  PollEvery pace(poll);
  for_each_pair_in_table(
      l_a, l_b, f_ijk, pace,
      [&](std::uint64_t i, std::uint64_t j, Complex a, Complex b, const CommutationEntry& entry) {
        const Complex factor = multiply(multiply(a, b), entry.f);
        if (!modulus_exceeds(factor, kNegligibleModulus)) return;
        if (entry.k >= basis.size()) {
          fail(absent_value_message("the table maps (" + std::to_string(i) + ", " +
                                    std::to_string(j) + ") to basis index " +
                                    std::to_string(entry.k) + " but the basis has " +
                                    std::to_string(basis.size()) + " matrices"));
        }
        const ComplexMatrix& term = basis[entry.k];
        require_broadcastable(term.rows(), term.cols(), n, n);
        pace.step(n * n);
        // The sum starts at +0 and so can never become -0: adding the +-0 that a zero entry times
        // a finite factor gives changes no bit, so leaving those terms out keeps every bit
        // (test_sparse_basis_terms_keep_every_bit compares with the entry-by-entry loop).
        if (term.rows() == n && term.cols() == n && term.is_row_major() && is_finite(factor)) {
          for (std::size_t p : nonzero.of(entry.k)) {
            result.data()[p] = add(result.data()[p], multiply(term.data()[p], factor));
          }
          return;
        }
        add_scaled(result, term, factor);
      });
  return result;
}

}  // namespace gorvu
