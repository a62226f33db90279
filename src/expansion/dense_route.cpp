/*
 * Expands B_i B_j - B_j B_i, or the same with a plus sign, over the basis itself by dense matrix
 * products. expand_dense lays the basis out twice, builds one N x d^2 projector and a plan of
 * blocks, and gives each worker buffers of its own. A worker fills its targets run by run,
 * projects the whole block in one product and keeps the coefficients that are not negligible.
 * Basis, projector and plan are shared and only read, so they must be complete before the workers
 * run.
 */
#include "expansion/dense_route.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "core/blas.hpp"
#include "core/memory.hpp"
#include "expansion/dense_solver.hpp"
#include "expansion/parallel_blocks.hpp"

namespace gorvu {

namespace {

using blas::Op;

// The basis as matrices: `by_rows` holds B_k read row by row in column k of the d^2 x N system A
// (so block k is B_k^T by columns), `by_columns` holds B_k read column by column.
struct DenseBasis {
  std::size_t d;
  std::size_t n;
  std::vector<Complex> by_rows;
  std::vector<Complex> by_columns;

  // Both copies start at zero because only stored entries are written. For d = 2 the entry in row
  // 0, column 1 of B_k goes to offset 1 of its block in `by_rows` and to offset 2 in `by_columns`.
  explicit DenseBasis(const SparseBasis& basis) : d(basis.dimension()), n(basis.size()) {
    require_memory({2, d, d, n}, sizeof(Complex));
    const std::size_t m = d * d;
    by_rows.assign(m * n, Complex{0.0, 0.0});
    by_columns.assign(m * n, Complex{0.0, 0.0});
    for (std::size_t k = 0; k < n; ++k) {
      basis.for_each_entry(k, [&](std::size_t r, const SparseEntry& e) {
        by_rows[k * m + r * d + e.column] = e.value;
        by_columns[k * m + r + e.column * d] = e.value;
      });
    }
  }
};

// Expands one block at a time: the products of its pairs as matrix products, then one product by
// the projector for all its targets. Each thread has its own.
class BlockExpansion {
 public:
  // The buffers are sized once for `capacity` targets and reused from block to block, so a block
  // may not hold more pairs than that. Scope, basis and projector are held by reference and must
  // outlive the object.
  BlockExpansion(const DenseBasis& basis, const std::vector<Complex>& projector, PairProduct kind,
                 std::size_t capacity, const blas::ThreadScope& scope)
      : scope_(scope),
        basis_(basis),
        projector_(projector),
        kind_(kind),
        m_(basis.d * basis.d),
        right_(m_ * capacity),
        left_(m_ * capacity),
        targets_(m_ * capacity),
        coefficients_(basis.n * capacity) {}

  // `used` is the column where the next run starts: runs of 3 and 2 pairs fill columns 0 to 2 and
  // 3 to 4, and project() then gets 5. An exception is stored in the output instead of leaving the
  // call, and the pairs written by then may be only part of the block.
  void expand(const BlockPlan& plan, std::size_t block, BlockOutput& output) {
    output.pairs.clear();
    output.kept.clear();
    output.failure = nullptr;
    try {
      std::size_t used = 0;
      for (std::size_t r = plan.first_run[block]; r < plan.first_run[block + 1]; ++r) {
        add_targets(plan.runs[r], used);
        used += plan.runs[r].count;
      }
      project(plan, block, used, output);
    } catch (...) {
      output.failure = std::current_exception();
    }
  }

 private:
  void add_targets(const Run& run, std::size_t used);
  void project(const BlockPlan& plan, std::size_t block, std::size_t used, BlockOutput& output);

  const blas::ThreadScope& scope_;
  const DenseBasis& basis_;
  const std::vector<Complex>& projector_;
  PairProduct kind_;
  std::size_t m_;
  std::vector<Complex> right_;  // B_j B_i, row by row
  std::vector<Complex> left_;   // B_i B_j, column by column
  // Row by row like the columns of `by_rows`, so that target entries line up with the projector's
  // columns.
  std::vector<Complex> targets_;
  std::vector<Complex> coefficients_;
};

// One gemm serves a whole run because consecutive basis matrices lie end to end in memory and read
// as a single d x (count d) matrix. Working with transposes keeps B_i as the left factor for B_j
// B_i too, so that order can be batched the same way.
void BlockExpansion::add_targets(const Run& run, std::size_t used) {
  const std::size_t d = basis_.d;
  const bool commutator = kind_ == PairProduct::Commutator;
  const double sign = commutator ? -1.0 : 1.0;
  const Complex share = identity_share(d);
  const std::size_t offset = used * m_;
  const Complex* rows_of = basis_.by_rows.data();
  const Complex* columns_of = basis_.by_columns.data();
  // B_i^T [B_j^T ...] = [(B_j B_i)^T ...]; B_i [B_j ...] = [B_i B_j ...], column-major
  blas::gemm(scope_, Op::None, Op::None, d, run.count * d, d, rows_of + run.i * m_, d,
             rows_of + run.j0 * m_, d, right_.data() + offset, d);
  blas::gemm(scope_, Op::None, Op::None, d, run.count * d, d, columns_of + run.i * m_, d,
             columns_of + run.j0 * m_, d, left_.data() + offset, d);
  for (std::size_t b = 0; b < run.count; ++b) {
    Complex* target = targets_.data() + offset + b * m_;
    const Complex* p = left_.data() + offset + b * m_;
    const Complex* q = right_.data() + offset + b * m_;
    for (std::size_t r = 0; r < d; ++r) {
      for (std::size_t c = 0; c < d; ++c) {
        // The two products are stored in opposite orders, hence the different offsets for the same
        // entry (r, c).
        target[r * d + c] = add(p[r + c * d], scaled(q[r * d + c], sign));
      }
    }
    // With the plus sign, an element paired with itself has the identity share taken off each
    // diagonal entry; other pairs are left as they are.
    if (!commutator && run.j0 + b == run.i) {
      for (std::size_t r = 0; r < d; ++r) target[r * d + r] = subtract(target[r * d + r], share);
    }
    // Checked before the projection, where a non-finite entry would spread through the matrix
    // product into the pair's coefficients.
    require_finite_target(kind_, run.i, run.j0 + b, std::span<const Complex>(target, m_));
  }
}

void BlockExpansion::project(const BlockPlan& plan, std::size_t block, std::size_t used,
                             BlockOutput& output) {
  const std::size_t n = basis_.n;
  blas::gemm(scope_, Op::None, Op::None, n, used, m_, projector_.data(), n, targets_.data(), m_,
             coefficients_.data(), n);
  std::size_t column = 0;
  for (std::size_t r = plan.first_run[block]; r < plan.first_run[block + 1]; ++r) {
    const Run& run = plan.runs[r];
    for (std::size_t b = 0; b < run.count; ++b, ++column) {
      const std::size_t before = output.kept.size();
      for (std::size_t k = 0; k < n; ++k) {
        const Complex x = coefficients_[column * n + k];
        if (!is_negligible(x)) output.kept.push_back({k, x});
      }
      // The last field is where the pair's coefficients end in `kept`; they begin where the
      // previous record ends. If three pairs keep 3, 0 and 2 coefficients, the records end at 3
      // and 5 and the middle pair has none.
      if (output.kept.size() > before)
        output.pairs.push_back({run.i, run.j0 + b, output.kept.size()});
    }
  }
}

}  // namespace

void expand_dense(const SparseBasis& sparse, PairProduct kind, const blas::ThreadScope& scope,
                  const Poll& poll, const PairSink& sink) {
  const std::size_t threads = scope.allowed();
  const DenseBasis basis(sparse);
  // The solver reads `by_rows` in place and is dropped after this statement; only the projector it
  // returns is kept.
  const std::vector<Complex> projector =
      DenseSolver(scope, basis.by_rows.data(), basis.d * basis.d, basis.n).projector(scope);
  const std::size_t m = basis.d * basis.d;
  const BlockPlan plan(basis.n, m, kind);
  const MakeBlockWorker make_worker = [&]() -> BlockWorker {
    // Each call builds a new BlockExpansion inside the returned worker, so no two workers write to
    // the same buffers. The lambda is mutable because expand() overwrites them.
    return [&plan, expansion = BlockExpansion(basis, projector, kind, plan.capacity, scope)](
               std::size_t block, BlockOutput& output) mutable {
      expansion.expand(plan, block, output);
    };
  };
  // a thread pays for itself on a few blocks of work, not on a handful of small products
  const double work = static_cast<double>(plan.runs.size()) * static_cast<double>(plan.capacity) *
                      static_cast<double>(m) * static_cast<double>(basis.n);
  // At least two blocks per thread: 6 blocks with 16 threads allowed give 3. A plan of one block
  // gives 0 here, which the max below raises to 1.
  const std::size_t useful = work < 1e8 ? 1 : std::min(threads, plan.blocks() / 2);
  ParallelBlocks blocks(plan, std::max<std::size_t>(1, useful),
                        4 * std::max<std::size_t>(1, useful));
  blocks.run(make_worker, poll, sink);
}

}  // namespace gorvu
