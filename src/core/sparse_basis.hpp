#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/complex.hpp"
#include "core/touched_vector.hpp"

namespace gorvu {

struct SparseEntry {
  std::uint32_t column;
  Complex value;
};

// N square d x d matrices held by their non-zero entries, row by row with columns ascending.
class SparseBasis {
 public:
  std::size_t dimension() const noexcept { return d_; }
  std::size_t size() const noexcept { return count_; }
  std::size_t nonzeros() const noexcept { return entries_.size(); }

  // The non-zero entries of row r of matrix k.
  std::span<const SparseEntry> row(std::size_t k, std::size_t r) const noexcept {
    const std::size_t* start = row_start_.data() + k * (d_ + 1);
    return {entries_.data() + start[r], start[r + 1] - start[r]};
  }
  // All non-zero entries of matrix k, row by row.
  std::span<const SparseEntry> entries(std::size_t k) const noexcept {
    const std::size_t* start = row_start_.data() + k * (d_ + 1);
    return {entries_.data() + start[0], start[d_] - start[0]};
  }
  // The rows of matrix k that hold entries, ascending.
  std::span<const std::uint32_t> occupied_rows(std::size_t k) const noexcept {
    return {occupied_rows_.data() + occupied_start_[k],
            occupied_start_[k + 1] - occupied_start_[k]};
  }
  // visit(row, entry) for every non-zero entry of matrix k, row by row.
  template <typename Visit>
  void for_each_entry(std::size_t k, Visit visit) const {
    const std::size_t* start = row_start_.data() + k * (d_ + 1);
    for (const std::uint32_t r : occupied_rows(k)) {
      for (std::size_t e = start[r]; e < start[r + 1]; ++e) visit(std::size_t{r}, entries_[e]);
    }
  }

 private:
  friend class SparseBasisBuilder;
  std::size_t d_ = 0;
  std::size_t count_ = 0;
  std::vector<std::size_t> row_start_;  // per matrix: d + 1 offsets into entries_
  std::vector<SparseEntry> entries_;
  std::vector<std::size_t> occupied_start_{0};  // per matrix: offsets into occupied_rows_
  std::vector<std::uint32_t> occupied_rows_;
};

// target[r * d + c] += transform(P[r][c]) for every product of non-zero entries that makes up
// P = (matrix `left` of a) (matrix `right` of b), in the order of the rows of the left matrix.
template <typename Transform>
void add_product(const SparseBasis& a, std::size_t left, const SparseBasis& b, std::size_t right,
                 TouchedVector& target, Transform transform) {
  const std::size_t d = a.dimension();
  a.for_each_entry(left, [&](std::size_t r, const SparseEntry& e) {
    for (const SparseEntry& f : b.row(right, e.column)) {
      target.add(r * d + f.column, transform(multiply(e.value, f.value)));
    }
  });
}

// Collects the matrices one at a time, their entries in any order; repeated positions are summed
// (in the order added) and zeros dropped when a matrix is finished, and so are sums of modulus at
// most `rounding` where it is given.
class SparseBasisBuilder {
 public:
  explicit SparseBasisBuilder(std::size_t d);

  void add(std::size_t row, std::size_t column, Complex value) {
    pending_.push_back({row, column, value});
  }
  void finish_matrix(double rounding = 0.0);
  SparseBasis build() &&;

 private:
  struct Pending {
    std::size_t row;
    std::size_t column;
    Complex value;
  };
  SparseBasis basis_;
  std::vector<Pending> pending_;
};

}  // namespace gorvu
