/*
 * Expands the commutator or anti-commutator of each basis pair in the basis itself and passes the
 * non-negligible coefficients to a sink. Column k of the system is matrix k read row by row, so
 * each pair is a least-squares problem with the same left side, which is prepared once. A mostly
 * zero, orthogonal basis goes through index lists and column norms; other bases go through a dense
 * projector, taken from the norms if the Gram matrix is diagonal and from a singular value
 * decomposition if not. Both roads visit pairs by ascending i and then ascending j, and fail on a
 * non-finite target before its coefficients reach the sink.
 */
#include "lie_algebra/expansion.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "lie_algebra/lapack.hpp"
#include "lie_algebra/least_squares.hpp"

namespace gorvu {

namespace {

// Off-diagonal Gram entries below this (relative to the column norms) are rounding.
constexpr double kOrthogonalTolerance = 1e-12;
// Entries of one block of targets; bounds the working memory of the dense path.
constexpr std::size_t kBlockEntries = std::size_t{1} << 16;
// The count runs on across rows of pairs, so a small job may never poll: 91 matrices have 4095
// commutator pairs and finish one short of the first poll.
constexpr std::size_t kPairsBetweenPolls = 4096;

Complex conj(Complex z) { return {z.real(), -z.imag()}; }

// Computes C = op(A) op(B) for column-major data, where m x n is the shape of C and k the inner
// dimension. Beta is zero, so the old contents of C do not matter and buffers can be reused
// without clearing. The two trailing 1s are the hidden lengths that Fortran expects for the
// character arguments.
void gemm(char transa, char transb, std::size_t m, std::size_t n, std::size_t k, const Complex* a,
          std::size_t lda, const Complex* b, std::size_t ldb, Complex* c, std::size_t ldc) {
  if (m == 0 || n == 0) return;
  const lapack::integer rows = lapack::dimension(m);
  const lapack::integer cols = lapack::dimension(n);
  const lapack::integer inner = lapack::dimension(k);
  // BLAS rejects a leading dimension of zero even for an empty matrix, hence the lower bound of 1.
  const lapack::integer lead_a = lapack::dimension(std::max<std::size_t>(1, lda));
  const lapack::integer lead_b = lapack::dimension(std::max<std::size_t>(1, ldb));
  const lapack::integer lead_c = lapack::dimension(std::max<std::size_t>(1, ldc));
  const Complex one{1.0, 0.0};
  const Complex zero{0.0, 0.0};
  GORVU_FORTRAN(zgemm)(&transa, &transb, &rows, &cols, &inner, &one, a, &lead_a, b, &lead_b, &zero,
                       c, &lead_c, 1, 1);
}

// Reciprocal-free column scaling: the coefficient of a column is divided by its squared norm, or
// is zero for a column that the rank rule counts as zero.
struct ColumnNorms {
  // One squared length per column, in basis order.
  std::vector<double> squared;
  double zero_below = 0.0;  // squared norms at most this belong to zero singular values

  // The singular values of orthogonal columns are their lengths, so a cutoff relative to the
  // longest column is the usual rank rule. It is squared to compare with squared lengths: with a
  // largest square of 4 and a tolerance of 0.001, the cutoff is 0.002 and zero_below is 0.000004.
  ColumnNorms(std::vector<double> values, double tolerance) : squared(std::move(values)) {
    double largest = 0.0;
    for (double value : squared) largest = std::max(largest, value);
    const double cutoff = tolerance * std::sqrt(largest);
    zero_below = cutoff * cutoff;
  }

  Complex coefficient(std::size_t k, Complex inner_product) const {
    // The negated test also sends a NaN norm to zero. If all columns are zero, zero_below is 0 and
    // the strict comparison still prevents a division by zero.
    if (!(squared[k] > zero_below)) return {0.0, 0.0};
    return {inner_product.real() / squared[k], inner_product.imag() / squared[k]};
  }
};

template <typename Values>
bool all_finite(const Values& values) {
  return std::all_of(values.begin(), values.end(), is_finite);
}

// ---- sparse orthogonal bases ---------------------------------------------------------------

struct SparseEntry {
  // The meaning depends on the list that holds the entry: a column number within a matrix, or the
  // number of a basis matrix.
  std::size_t index;
  Complex value;
};

// Keeps the non-zeros of the basis in two orders: by matrix and row, for multiplying two basis
// matrices, and by flattened position r * d + c, for projecting a product back onto the basis.
// Both are built once in the constructor and not changed afterwards.
class SparseBasis {
 public:
  // Needs d > 0 and columns of at most d * d entries, since p / d is used as a row number. The
  // first pass counts and fills the row lists; the second fills the position lists, whose sizes
  // are known only after the first.
  SparseBasis(const ComplexMatrix& system, std::size_t d) : d_(d), count_(system.cols()) {
    const std::size_t m = system.rows();
    row_start_.assign(count_ * (d + 1), 0);
    std::vector<std::size_t> per_position(m + 1, 0);
    for (std::size_t k = 0; k < count_; ++k) {
      const Complex* column = system.data() + k * m;
      std::size_t* starts = row_start_.data() + k * (d + 1);
      for (std::size_t p = 0; p < m; ++p) {
        if (column[p] == Complex{0.0, 0.0}) continue;
        // Counts are stored one slot late so that the running sum turns them into start offsets.
        // For d = 2 and non-zeros at p = 1 and p = 3, the slots 0, 1, 1 become 0, 1, 2: row 0 owns
        // entry 0 and row 1 owns entry 1.
        ++starts[p / d + 1];
        ++per_position[p + 1];
        entries_.push_back({p % d, column[p]});
      }
      for (std::size_t r = 0; r < d; ++r) starts[r + 1] += starts[r];
      matrix_start_.push_back(entries_.size());
    }
    for (std::size_t p = 0; p < m; ++p) per_position[p + 1] += per_position[p];
    // The starts are copied now because the next pass advances per_position as its write cursors.
    position_start_ = per_position;
    by_position_.resize(per_position[m]);
    std::vector<double> squared(count_, 0.0);
    for (std::size_t k = 0; k < count_; ++k) {
      const Complex* column = system.data() + k * m;
      for (std::size_t p = 0; p < m; ++p) {
        if (column[p] == Complex{0.0, 0.0}) continue;
        // Matrices are visited in ascending k, so each position's list is sorted by basis index;
        // orthogonal() relies on this. The values are conjugated here once, ready for the inner
        // products.
        by_position_[per_position[p]++] = {k, conj(column[p])};
        squared[k] += std::norm(column[p]);
      }
    }
    norms_ = ColumnNorms(std::move(squared), rank_tolerance(m, count_));
  }

  std::size_t entry_count() const { return entries_.size(); }

  // Whether distinct basis matrices are orthogonal under tr(X^H Y), to rounding. Gives up (false)
  // when the overlaps are too many to check cheaply.
  bool orthogonal(std::size_t work_limit) const {
    // The cost is summed before any overlap is computed. A position shared by 3 matrices counts 9,
    // an upper bound on the 3 pairs visited there.
    std::size_t work = 0;
    for (std::size_t p = 0; p + 1 < position_start_.size(); ++p) {
      const std::size_t size = position_start_[p + 1] - position_start_[p];
      work += size * size;
      if (work > work_limit) return false;
    }
    std::unordered_map<std::uint64_t, Complex> overlaps;
    for (std::size_t p = 0; p + 1 < position_start_.size(); ++p) {
      const SparseEntry* begin = by_position_.data() + position_start_[p];
      const SparseEntry* end = by_position_.data() + position_start_[p + 1];
      for (const SparseEntry* a = begin; a != end; ++a) {
        // skip
        for (const SparseEntry* b = a + 1; b != end; ++b) {
          // by_position_ holds conj(value): conj(x_a) * x_b = value_a * conj(value_b)
          overlaps[a->index * count_ + b->index] += a->value * conj(b->value);
        }
      }
    }
    // Pairs missing from the map share no non-zero position, so their overlap is exactly zero and
    // needs no test.
    for (const auto& [key, overlap] : overlaps) {
      // Undoes the packing of the pair into one key: with 10 matrices, key 37 is the pair 3 and 7.
      const std::size_t a = key / count_;
      const std::size_t b = key % count_;
      if (std::abs(overlap) >
          kOrthogonalTolerance * std::sqrt(norms_.squared[a] * norms_.squared[b])) {
        return false;
      }
    }
    return true;
  }

  // Adds sign * left * right into `target`, touching only the non-zero products.
  template <typename Target>
  void add_product(std::size_t left, std::size_t right, double sign, Target& target) const {
    // Multiplies row by row: an entry of the left matrix at (r, t) meets just the entries in row t
    // of the right one, and each product lands at r * d + column, the numbering that at_position
    // uses. The target is added to, not overwritten, so two calls with opposite signs form a
    // commutator.
    const std::size_t* left_rows = row_start_.data() + left * (d_ + 1);
    const std::size_t* right_rows = row_start_.data() + right * (d_ + 1);
    const SparseEntry* left_entries = entries_.data() + first_entry(left);
    const SparseEntry* right_entries = entries_.data() + first_entry(right);
    for (std::size_t r = 0; r < d_; ++r) {
      for (std::size_t e = left_rows[r]; e < left_rows[r + 1]; ++e) {
        const std::size_t t = left_entries[e].index;
        const Complex a = left_entries[e].value;
        for (std::size_t f = right_rows[t]; f < right_rows[t + 1]; ++f) {
          const Complex product = multiply(a, right_entries[f].value);
          target.add(r * d_ + right_entries[f].index,
                     {sign * product.real(), sign * product.imag()});
        }
      }
    }
  }

  std::span<const SparseEntry> at_position(std::size_t p) const {
    return {by_position_.data() + position_start_[p], position_start_[p + 1] - position_start_[p]};
  }

  const ColumnNorms& norms() const { return norms_; }

 private:
  // matrix_start_ holds ends, so a matrix begins where the one before it ends. The offsets in
  // row_start_ count from this point and not from the start of entries_.
  std::size_t first_entry(std::size_t k) const { return k == 0 ? 0 : matrix_start_[k - 1]; }

  std::size_t d_;
  std::size_t count_;
  std::vector<std::size_t> row_start_;     // per matrix: d + 1 offsets into its entries
  std::vector<std::size_t> matrix_start_;  // end of each matrix's entries
  std::vector<SparseEntry> entries_;       // (column, value) row by row, matrix by matrix
  std::vector<std::size_t> position_start_;
  std::vector<SparseEntry> by_position_;  // (basis index, conj(value)) position by position
  // A placeholder without columns, replaced at the end of the constructor once the squared lengths
  // are known.
  ColumnNorms norms_{{}, 0.0};
};

// A dense vector that remembers which entries it touched, so that clearing costs what was used.
class SparseAccumulator {
 public:
  explicit SparseAccumulator(std::size_t size) : values_(size), touched_flag_(size, 0) {}

  void add(std::size_t i, Complex value) {
    // A flag is needed because a sum can cancel to zero and be added to again; testing the value
    // would then list the index twice.
    if (!touched_flag_[i]) {
      touched_flag_[i] = 1;
      touched_.push_back(i);
    }
    values_[i] = add_complex(values_[i], value);
  }
  Complex operator[](std::size_t i) const { return values_[i]; }
  // Returned by mutable reference so that the caller can sort it in place; clear() does not depend
  // on the order.
  std::vector<std::size_t>& touched() { return touched_; }

  void clear() {
    for (std::size_t i : touched_) {
      values_[i] = Complex{0.0, 0.0};
      touched_flag_[i] = 0;
    }
    touched_.clear();
  }

 private:
  static Complex add_complex(Complex a, Complex b) { return gorvu::add(a, b); }
  std::vector<Complex> values_;
  std::vector<unsigned char> touched_flag_;
  std::vector<std::size_t> touched_;
};

// Expands pairs with costs that follow the non-zeros. It needs orthogonal basis matrices: only
// then is each coefficient just the inner product with its own matrix divided by that matrix's
// squared length, independent of the others.
void expand_sparse(const SparseBasis& sparse, std::size_t count, std::size_t d, PairProduct kind,
                   const Poll& poll, const PairSink& sink) {
  const bool commutator = kind == PairProduct::Commutator;
  SparseAccumulator target(d * d);
  SparseAccumulator coefficients(count);
  std::vector<Coefficient> kept;
  std::size_t since_poll = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Commutators skip j == i, where the result is zero. In both cases the pairs with j < i are
    // left to the caller, which derives them from these.
    for (std::size_t j = commutator ? i + 1 : i; j < count; ++j) {
      if (++since_poll == kPairsBetweenPolls) {
        since_poll = 0;
        poll();
      }
      sparse.add_product(i, j, 1.0, target);
      sparse.add_product(j, i, commutator ? -1.0 : 1.0, target);
      // The anti-commutator of a matrix with itself has I/d taken off, so for d = 2 each diagonal
      // entry loses 0.5. This may touch positions that the product left empty.
      if (!commutator && i == j) {
        for (std::size_t r = 0; r < d; ++r) {
          target.add(r * d + r, {-(1.0 / static_cast<double>(d)), 0.0});
        }
      }
      for (std::size_t p : target.touched()) {
        if (!is_finite(target[p])) fail_non_finite_target(kind, i, j);
        for (const SparseEntry& entry : sparse.at_position(p)) {
          // Adds conj(B_k[p]) * target[p] for the matrices that are non-zero at p, which builds up
          // the inner products without visiting the rest of the basis.
          coefficients.add(entry.index, multiply(entry.value, target[p]));
        }
      }
      std::vector<std::size_t>& indices = coefficients.touched();
      // Indices were touched in arbitrary order. The sink needs them ascending, because
      // get_structure_constants keeps just the first coefficient of a pair.
      std::sort(indices.begin(), indices.end());
      kept.clear();
      for (std::size_t k : indices) {
        const Complex x = sparse.norms().coefficient(k, coefficients[k]);
        if (!is_negligible(x)) kept.push_back({k, x});
      }
      // The sink is called even when nothing was kept, and must copy what it wants, since `kept`
      // is reused for the next pair.
      sink(i, j, kept);
      target.clear();
      coefficients.clear();
    }
  }
}

// ---- dense projector ------------------------------------------------------------------------

// Gram matrix A^H A (N x N, column-major).
std::vector<Complex> gram_matrix(const ComplexMatrix& system) {
  const std::size_t m = system.rows();
  const std::size_t n = system.cols();
  std::vector<Complex> gram(n * n);
  // Entry (a, b) is the inner product of columns a and b, with the first one conjugated; the
  // diagonal holds the squared lengths.
  gemm('C', 'N', n, n, m, system.data(), m, system.data(), m, gram.data(), n);
  return gram;
}

bool is_diagonal(const std::vector<Complex>& gram, std::size_t n) {
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = 0; b < n; ++b) {
      if (a == b) continue;
      const double scale = std::sqrt(std::abs(gram[a + a * n]) * std::abs(gram[b + b * n]));
      // The bound scales with both column lengths, so the scaling of the basis does not matter.
      // Writing the test as a negated <= makes a NaN count as not diagonal.
      if (!(std::abs(gram[a + b * n]) <= kOrthogonalTolerance * scale)) return false;
    }
  }
  return true;
}

// x = M t for orthogonal columns: row k of M is conj(column k) / |column k|^2.
std::vector<Complex> orthogonal_projector(const ComplexMatrix& system,
                                          const std::vector<Complex>& gram) {
  const std::size_t m = system.rows();
  const std::size_t n = system.cols();
  std::vector<double> squared(n);
  for (std::size_t k = 0; k < n; ++k) squared[k] = gram[k + k * n].real();
  const ColumnNorms norms(std::move(squared), rank_tolerance(m, n));
  std::vector<Complex> projector(n * m);
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t p = 0; p < m; ++p) {
      // For the Pauli matrices, the row of the third is 0.5, 0, 0, -0.5. The commutator of the
      // first two flattens to 2i, 0, 0, -2i, and the product of both is i + i = 2i, the expected
      // coefficient.
      projector[k + p * n] = norms.coefficient(k, conj(system.data()[p + k * m]));
    }
  }
  return projector;
}

// The pseudo-inverse V S^-1 U^H from one singular value decomposition, with zgelsd's rank rule.
std::vector<Complex> pseudo_inverse(const ComplexMatrix& system) {
  const std::size_t m = system.rows();
  const std::size_t n = system.cols();
  const std::size_t r = std::min(m, n);
  // zgesdd destroys its input, so it works on a copy and the system stays intact for expand_dense.
  std::vector<Complex> a(system.data(), system.data() + system.size());
  std::vector<double> singular(r);
  std::vector<Complex> u(m * r);
  std::vector<Complex> vt(r * n);
  const lapack::integer rows = lapack::dimension(m);
  const lapack::integer cols = lapack::dimension(n);
  const lapack::integer lda = lapack::dimension(std::max<std::size_t>(1, m));
  const lapack::integer ldu = lda;
  const lapack::integer ldvt = lapack::dimension(std::max<std::size_t>(1, r));
  // The thin form: U has r columns and V^H has r rows, enough for the pseudo-inverse and far
  // smaller than full square factors.
  const char job = 'S';
  std::vector<lapack::integer> iwork(8 * std::max<std::size_t>(1, r));
  const std::size_t big = std::max(m, n);
  // The workspace query below reports the size of the complex workspace alone, so the real and
  // integer ones are sized by formula. For m = 4 and n = 3 this gives 3 * max(22, 15) = 66.
  std::vector<double> rwork(std::max<std::size_t>(1, r * std::max(5 * r + 7, 2 * big + 2 * r + 1)));
  lapack::integer info = 0;
  // A length of -1 asks for the best workspace size, returned in `query`, without factoring; the
  // second call does the work.
  lapack::integer lwork = -1;
  Complex query{0.0, 0.0};
  GORVU_FORTRAN(zgesdd)(&job, &rows, &cols, a.data(), &lda, singular.data(), u.data(), &ldu,
                        vt.data(), &ldvt, &query, &lwork, rwork.data(), iwork.data(), &info, 1);
  if (info != 0) fail("LAPACK zgesdd failed (return code " + std::to_string(info) + ")");
  lwork = lapack::dimension(static_cast<std::size_t>(std::max(1.0, query.real())));
  std::vector<Complex> work(static_cast<std::size_t>(lwork));
  GORVU_FORTRAN(zgesdd)(&job, &rows, &cols, a.data(), &lda, singular.data(), u.data(), &ldu,
                        vt.data(), &ldvt, work.data(), &lwork, rwork.data(), iwork.data(), &info,
                        1);
  if (info < 0) {
    fail("LAPACK zgesdd failed: invalid argument value (return code " + std::to_string(info) + ")");
  }
  if (info > 0) {
    fail("LAPACK zgesdd failed: computational failure (return code " + std::to_string(info) + ")");
  }

  std::size_t rank = 0;
  // Singular values come in descending order, so counting up to the first one at or below the
  // cutoff gives the rank. For r == 0 there is no singular[0] to read.
  const double cutoff = r == 0 ? 0.0 : rank_tolerance(m, n) * singular[0];
  while (rank < r && singular[rank] > cutoff) ++rank;
  // W = V_r S_r^-1 (N x rank), then M = W U_r^H (N x m)
  std::vector<Complex> scaled(n * std::max<std::size_t>(1, rank));
  for (std::size_t s = 0; s < rank; ++s) {
    for (std::size_t k = 0; k < n; ++k) {
      // vt stores V^H with r rows, so column s of V is the conjugate of its row s. Directions
      // beyond the rank are left out, which avoids dividing by values that are zero up to
      // rounding.
      const Complex v = conj(vt[s + k * r]);
      scaled[k + s * n] = {v.real() / singular[s], v.imag() / singular[s]};
    }
  }
  std::vector<Complex> projector(n * m);
  // The inner dimension is `rank`, so just the leading columns of U are read. A rank of 0 yields a
  // zero projector and thus no coefficients.
  gemm('N', 'C', n, m, rank, scaled.data(), n, u.data(), m, projector.data(), n);
  return projector;
}

// Forms the targets of many pairs side by side and multiplies them by the projector in one matrix
// product, which is much faster than one product per pair. Pairs reach the sink a block at a time
// but still in pair order.
void expand_dense(const Basis& basis, const ComplexMatrix& system,
                  const std::vector<Complex>& projector, PairProduct kind, const Poll& poll,
                  const PairSink& sink) {
  const bool commutator = kind == PairProduct::Commutator;
  const std::size_t n = system.cols();
  const std::size_t m = system.rows();
  const std::size_t d = basis[0].rows();
  const Complex* rows_of = system.data();  // block k: B_k read row by row, i.e. B_k^T by columns
  // The row-by-row data already serves as the transposes. This second copy in column order gives
  // BLAS the matrices themselves, so both products of a pair can be formed for a whole run of j at
  // once.
  std::vector<Complex> columns_of(m * n);  // block k: B_k read column by column
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t r = 0; r < d; ++r) {
      for (std::size_t c = 0; c < d; ++c)
        columns_of[k * m + r + c * d] = rows_of[k * m + r * d + c];
    }
  }
  // With d = 8 the 64 entries per target allow 1024 targets per block. A target larger than the
  // budget still gets a block of one, and a small basis never gets more columns than it has
  // ordered pairs.
  const std::size_t block = std::clamp<std::size_t>(kBlockEntries / m, 1, n * n);
  std::vector<Complex> right(m * block);  // B_j B_i, row by row
  std::vector<Complex> left(m * block);   // B_i B_j, column by column
  std::vector<Complex> targets(m * block);
  std::vector<Complex> coefficients(n * block);
  std::vector<Coefficient> kept;
  const double sign = commutator ? -1.0 : 1.0;
  const double diagonal = 1.0 / static_cast<double>(d);

  // The targets of consecutive pairs, across rows, fill one block; each full block is expanded
  // with a single product by the projector.
  struct Run {
    std::size_t i;
    std::size_t j0;
    std::size_t count;
  };
  // Remembers which pairs the columns of the current block belong to; the counts add up to `used`.
  std::vector<Run> runs;
  std::size_t used = 0;
  const auto expand_block = [&] {
    poll();
    // Multiplies by `used` columns and not by the full block, so the last, partly filled block
    // needs no special case.
    gemm('N', 'N', n, used, m, projector.data(), n, targets.data(), m, coefficients.data(), n);
    std::size_t column = 0;
    for (const Run& run : runs) {
      for (std::size_t b = 0; b < run.count; ++b, ++column) {
        kept.clear();
        for (std::size_t k = 0; k < n; ++k) {
          const Complex x = coefficients[column * n + k];
          // Ascending k gives the sink the same order as the sparse road.
          if (!is_negligible(x)) kept.push_back({k, x});
        }
        sink(run.i, run.j0 + b, kept);
      }
    }
    runs.clear();
    used = 0;
  };

  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j0 = commutator ? i + 1 : i; j0 < n;) {
      // Takes as many pairs as both the block and the row have left. With a block of 4 and 5
      // matrices, anti-commutators run as row 0 with j 0 to 3, then j 4 alone, then row 1 with j 1
      // to 3 to fill up. The count is never zero, since a full block is emptied at once.
      const std::size_t count = std::min(block - used, n - j0);
      const std::size_t offset = used * m;
      // B_i^T [B_j^T ...] = [(B_j B_i)^T ...]; B_i [B_j ...] = [B_i B_j ...], column-major
      gemm('N', 'N', d, count * d, d, rows_of + i * m, d, rows_of + j0 * m, d,
           right.data() + offset, d);
      gemm('N', 'N', d, count * d, d, columns_of.data() + i * m, d, columns_of.data() + j0 * m, d,
           left.data() + offset, d);
      for (std::size_t b = 0; b < count; ++b) {
        Complex* target = targets.data() + offset + b * m;
        const Complex* p = left.data() + offset + b * m;
        const Complex* q = right.data() + offset + b * m;
        for (std::size_t r = 0; r < d; ++r) {
          for (std::size_t c = 0; c < d; ++c) {
            // The two products are stored in different orders, hence the different index formulas.
            // The target is written row by row to match the columns of the system.
            const Complex pq = p[r + c * d];
            const Complex qq = q[r * d + c];
            target[r * d + c] = {pq.real() + sign * qq.real(), pq.imag() + sign * qq.imag()};
          }
        }
        if (!commutator && j0 + b == i) {
          for (std::size_t r = 0; r < d; ++r) target[r * d + r] -= diagonal;
        }
        // Checked per pair before the projector mixes the entries, while the pair at fault can
        // still be named.
        if (!all_finite(std::span<const Complex>(target, m))) {
          fail_non_finite_target(kind, i, j0 + b);
        }
      }
      runs.push_back({i, j0, count});
      used += count;
      j0 += count;
      // Emptying the block as soon as it is full lets the next run start at offset 0.
      if (used == block) expand_block();
    }
  }
  // The last block is seldom full; without this its pairs would be lost.
  if (used > 0) expand_block();
}

}  // namespace

// Shared with the pair-by-pair solver in coefficients.cpp, so an overflow reads the same whichever
// road found it. The indices are zero-based positions in the basis.
void fail_non_finite_target(PairProduct kind, std::size_t i, std::size_t j) {
  const char* what = kind == PairProduct::Commutator ? "commutator" : "anti-commutator";
  fail(std::string("a product overflowed: the ") + what + " of basis matrices " +
       std::to_string(i) + " and " + std::to_string(j) + " holds a non-finite value");
}

// Expects a non-empty basis of d x d matrices with d > 0 and their stacked system, as
// get_structure_constants and get_d_coefficients check beforehand. The sink receives pairs with i
// <= j, without i == j for commutators.
void expand_pair_products(const Basis& basis, const ComplexMatrix& system, PairProduct kind,
                          const Poll& poll, const PairSink& sink) {
  const std::size_t m = system.rows();
  const std::size_t n = system.cols();
  const std::size_t d = basis[0].rows();

  const SparseBasis sparse(system, d);
  // The sparse road needs at most one non-zero in eight and a cheap proof of orthogonality. For d
  // = 8 and 63 matrices, m * n is 4032, which allows 504 non-zeros and an overlap budget of 1072.
  // The cheaper test comes first.
  if (sparse.entry_count() * 8 <= m * n && sparse.orthogonal(m * n / 4 + 64)) {
    expand_sparse(sparse, n, d, kind, poll, sink);
    return;
  }
  const std::vector<Complex> gram = gram_matrix(system);
  // A diagonal Gram matrix saves the decomposition. Otherwise the columns overlap or a value is
  // not finite, and single inner products would not give the least-squares solution.
  const std::vector<Complex> projector =
      is_diagonal(gram, n) ? orthogonal_projector(system, gram) : pseudo_inverse(system);
  expand_dense(basis, system, projector, kind, poll, sink);
}

}  // namespace gorvu
