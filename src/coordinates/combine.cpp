#include <algorithm>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "coordinates/coordinates.hpp"
#include "core/blas.hpp"
#include "core/complex.hpp"
#include "core/failure.hpp"
#include "core/matrix.hpp"
#include "core/sparse_vectors.hpp"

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

// Work (terms and entries written) that pays for a thread of its own: a millisecond or so.
constexpr double kWorkPerThread = 1 << 20;

// Finite coefficients and bases whose combination leaves the double range: said, rather than
// returned as infinities and the NaN that a complex product of infinity and zero leaves.
[[noreturn]] void reject_overflow(std::size_t row) {
  reject_value("a sum overflowed: the combination of row " + std::to_string(row) +
               " holds a non-finite value");
}

void require_finite(std::span<const Complex> values, std::size_t row) {
  if (!std::all_of(values.begin(), values.end(), [](const Complex& v) { return is_finite(v); })) {
    reject_overflow(row);
  }
}

// Every term (k, value) of a basis, position by position (r d + c), and at each position in the
// order of k: a sum is then written entry by entry, each entry once, adding its terms in the order
// of k.
class Terms {
 public:
  explicit Terms(const SparseBasis& basis) : start_(basis.dimension() * basis.dimension() + 1, 0) {
    const std::size_t d = basis.dimension();
    for (std::size_t k = 0; k < basis.size(); ++k) {
      basis.for_each_entry(
          k, [&](std::size_t r, const SparseEntry& e) { ++start_[r * d + e.column + 1]; });
    }
    for (std::size_t p = 1; p < start_.size(); ++p) start_[p] += start_[p - 1];
    matrix_.resize(start_.back());
    value_.resize(start_.back());
    std::vector<std::size_t> next(start_.begin(), start_.end() - 1);
    for (std::size_t k = 0; k < basis.size(); ++k) {
      basis.for_each_entry(k, [&](std::size_t r, const SparseEntry& e) {
        const std::size_t slot = next[r * d + e.column]++;
        matrix_[slot] = static_cast<std::uint32_t>(k);
        value_[slot] = e.value;
      });
    }
  }
  std::size_t size() const { return value_.size(); }

  // sum = sum_k c_k B_k, written entry by entry while the N coefficients stay in cache.
  void sum_into(std::span<const Complex> c, std::span<Complex> sum) const {
    for (std::size_t p = 0; p + 1 < start_.size(); ++p) {
      Complex entry{0.0, 0.0};
      for (std::size_t e = start_[p]; e < start_[p + 1]; ++e) {
        entry = add(entry, multiply(c[matrix_[e]], value_[e]));
      }
      sum[p] = entry;
    }
  }

 private:
  std::vector<std::size_t> start_;  // per position: where its terms begin
  std::vector<std::uint32_t> matrix_;
  std::vector<Complex> value_;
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

// The sums as vectors over the basis's coordinates, each written term by term in the order of k
// and merged where coordinates repeat, as the matrices and strings of the basis hold them.
SparseVectors combine_vectors(const SparseVectors& basis, std::span<const Complex> coefficients,
                              std::size_t rows, const Poll& poll) {
  const std::size_t n = basis.size();
  SparseVectorsBuilder builder(basis.coordinates());
  PollEvery polls(poll);
  for (std::size_t t = 0; t < rows; ++t) {
    for (std::size_t k = 0; k < n; ++k) {
      const Complex c = coefficients[t * n + k];
      if (c == Complex{0.0, 0.0}) continue;
      for (const VectorEntry& e : basis.entries(k)) builder.add(e.coordinate, multiply(c, e.value));
      polls.step(basis.entries(k).size());
    }
    builder.finish_vector();
  }
  SparseVectors result = std::move(builder).build();
  for (std::size_t t = 0; t < rows; ++t) {
    for (const VectorEntry& e : result.entries(t)) {
      if (!is_finite(e.value)) reject_overflow(t);
    }
  }
  return result;
}

}  // namespace

void combine(const SparseBasis& basis, std::span<const Complex> coefficients, std::size_t rows,
             std::span<Complex> out, const Poll& poll) {
  const std::size_t n = basis.size();
  const std::size_t positions = basis.dimension() * basis.dimension();
  if (out.size() != rows * positions) fail("combine: the result holds the wrong number of values");
  if (rows == 0) return;
  const auto require_finite_rows = [&] {
    for (std::size_t t = 0; t < rows; ++t) require_finite(out.subspan(t * positions, positions), t);
  };
  if (fills_its_matrices(basis)) {
    combine_by_product(basis, coefficients, rows, out, poll);
    require_finite_rows();
    return;
  }
  const Terms terms(basis);
  const auto combine_rows = [&](std::size_t first, std::size_t last, const auto& keep_going) {
    for (std::size_t t = first; t < last && keep_going(); ++t) {
      terms.sum_into(coefficients.subspan(t * n, n), out.subspan(t * positions, positions));
    }
  };
  // Rows are shared out in equal runs among the threads the scope allows, when there is enough work
  // for them; the calling thread takes the first run and alone polls. The helpers are joined when
  // their runs are done; a poll that throws stops them instead, as their jthreads are destroyed.
  const blas::ThreadScope scope;
  const double work = static_cast<double>(rows) * static_cast<double>(terms.size() + positions);
  const std::size_t threads = std::clamp<std::size_t>(
      static_cast<std::size_t>(work / kWorkPerThread), 1, std::min(scope.allowed(), rows));
  const std::size_t run = (rows + threads - 1) / threads;
  std::vector<std::jthread> helpers;
  for (std::size_t h = 1; h < threads; ++h) {
    helpers.emplace_back([&, h](std::stop_token stop) {
      combine_rows(h * run, std::min(rows, (h + 1) * run), [&] { return !stop.stop_requested(); });
    });
  }
  PollEvery polls(poll);
  combine_rows(0, std::min(rows, run), [&] {
    polls.step(terms.size() + positions);
    return true;
  });
  for (std::jthread& helper : helpers) helper.join();
  require_finite_rows();
}

OperatorList combine(const OperatorList& basis, std::span<const Complex> coefficients,
                     std::size_t rows, const Poll& poll) {
  if (const auto* matrices = std::get_if<SparseBasis>(&basis)) {
    return combine_vectors(SparseVectors::of(*matrices), coefficients, rows, poll)
        .matrices(matrices->dimension());
  }
  const SumsOfStrings& sums = std::get<SumsOfStrings>(basis);
  return SumsOfStrings{
      sums_of(combine_vectors(vectors_of(sums.sums), coefficients, rows, poll), sums.sums.strings),
      sums.form};
}

double combine_work(const OperatorList& basis, std::size_t rows) {
  const auto* matrices = std::get_if<SparseBasis>(&basis);
  // every entry of a dense result is written
  const double written = matrices != nullptr
                             ? static_cast<double>(matrices->dimension() * matrices->dimension())
                             : 0.0;
  return static_cast<double>(rows) * (term_count(basis) + written);
}

}  // namespace gorvu
