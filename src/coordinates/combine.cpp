#include <algorithm>
#include <cstdint>

#include "coordinates/coordinates.hpp"
#include "core/blas.hpp"
#include "core/matrix.hpp"

namespace gorvu {

namespace {

// Entries visited between polls: a millisecond or two of work.
constexpr std::size_t kEntriesPerPoll = std::size_t{1} << 20;

// A basis that fills more than this share of its N d^2 entries is combined by a matrix product:
// a product does a multiply-add several times faster than a walk over entries does.
constexpr double kDenseShare = 0.25;

bool fills_its_matrices(const SparseBasis& basis) {
  const double positions = static_cast<double>(basis.size()) *
                           static_cast<double>(basis.dimension()) *
                           static_cast<double>(basis.dimension());
  return static_cast<double>(basis.nonzeros()) > kDenseShare * positions;
}

// Calls poll() once every kEntriesPerPoll entries visited.
class PollEvery {
 public:
  explicit PollEvery(const Poll& poll) : poll_(poll) {}
  void visited(std::size_t entries) {
    since_poll_ += entries;
    if (since_poll_ >= kEntriesPerPoll) {
      poll_();
      since_poll_ = 0;
    }
  }

 private:
  const Poll& poll_;
  std::size_t since_poll_ = 0;
};

// out (rows x d^2) = C (rows x N) A (N x d^2), with A the basis matrices as rows, a block of rows
// of C at a time.
void combine_by_product(const SparseBasis& basis, std::span<const Complex> coefficients,
                        std::size_t rows, std::span<Complex> out, const Poll& poll) {
  const std::size_t n = basis.size();
  const std::size_t positions = basis.dimension() * basis.dimension();
  std::vector<Complex> stacked(Matrix<Complex>::checked_size(n, positions), Complex{0.0, 0.0});
  for (std::size_t k = 0; k < n; ++k) {
    basis.for_each_entry(k, [&](std::size_t r, const SparseEntry& e) {
      stacked[k * positions + r * basis.dimension() + e.column] = e.value;
    });
  }
  const blas::ThreadScope scope;
  const std::size_t per_block =
      std::max<std::size_t>(1, 16 * kEntriesPerPoll / std::max<std::size_t>(1, n * positions));
  for (std::size_t first = 0; first < rows; first += per_block) {
    poll();
    const std::size_t count = std::min(per_block, rows - first);
    // column-major: out^T (d^2 x count) = A^T (d^2 x N) C^T (N x count)
    blas::gemm(scope, blas::Op::None, blas::Op::None, positions, count, n, stacked.data(),
               positions, coefficients.data() + first * n, n, out.data() + first * positions,
               positions);
  }
}

}  // namespace

void combine(const SparseBasis& basis, std::span<const Complex> coefficients, std::size_t rows,
             std::span<Complex> out, const Poll& poll) {
  const std::size_t n = basis.size();
  const std::size_t positions = basis.dimension() * basis.dimension();
  if (out.size() != rows * positions) fail("combine: the result holds the wrong number of values");
  if (rows == 0) return;
  if (fills_its_matrices(basis)) {
    combine_by_product(basis, coefficients, rows, out, poll);
    return;
  }
  // Every term of the basis, matrix by matrix: (k, position r d + c, value).
  std::vector<std::uint32_t> term_matrix;
  std::vector<std::size_t> term_position;
  std::vector<Complex> term_value;
  for (std::size_t k = 0; k < n; ++k) {
    basis.for_each_entry(k, [&](std::size_t r, const SparseEntry& e) {
      term_matrix.push_back(static_cast<std::uint32_t>(k));
      term_position.push_back(r * basis.dimension() + e.column);
      term_value.push_back(e.value);
    });
  }
  // One result at a time: its d^2 values and its N coefficients stay in cache while every term adds
  // to them.
  PollEvery polls(poll);
  for (std::size_t t = 0; t < rows; ++t) {
    const std::span<Complex> sum = out.subspan(t * positions, positions);
    const std::span<const Complex> c = coefficients.subspan(t * n, n);
    std::fill(sum.begin(), sum.end(), Complex{0.0, 0.0});
    for (std::size_t e = 0; e < term_value.size(); ++e) {
      Complex& entry = sum[term_position[e]];
      entry = add(entry, multiply(c[term_matrix[e]], term_value[e]));
    }
    polls.visited(term_value.size());
  }
}

SparseBasis combine_sparse(const SparseBasis& basis, std::span<const Complex> coefficients,
                           std::size_t rows, const Poll& poll) {
  const std::size_t n = basis.size();
  SparseBasisBuilder builder(basis.dimension());
  PollEvery polls(poll);
  for (std::size_t t = 0; t < rows; ++t) {
    for (std::size_t k = 0; k < n; ++k) {
      const Complex c = coefficients[t * n + k];
      if (c == Complex{0.0, 0.0}) continue;
      basis.for_each_entry(k, [&](std::size_t r, const SparseEntry& e) {
        builder.add(r, e.column, multiply(c, e.value));
      });
      polls.visited(basis.entries(k).size());
    }
    builder.finish_matrix();
  }
  return std::move(builder).build();
}

}  // namespace gorvu
