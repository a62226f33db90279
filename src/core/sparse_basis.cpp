/*
 * Turns loose (row, column, value) entries into the compressed rows of a SparseBasis, one matrix
 * per finish_matrix call. Each call sorts the pending entries, sums repeats and appends what
 * survives to one array shared by all matrices, so they lie back to back in the order they were
 * finished. Entries still pending when build runs are not part of the result.
 */
#include "core/sparse_basis.hpp"

#include <algorithm>

namespace gorvu {

SparseBasisBuilder::SparseBasisBuilder(std::size_t d) { basis_.d_ = d; }

void SparseBasisBuilder::finish_matrix(double rounding) {
  const auto before = [](const Pending& x, const Pending& y) {
    return x.row != y.row ? x.row < y.row : x.column < y.column;
  };
  if (!std::is_sorted(pending_.begin(), pending_.end(), before)) {
    std::stable_sort(pending_.begin(), pending_.end(), before);
  }
  const std::size_t d = basis_.d_;
  const std::size_t first = basis_.entries_.size();
  // Counts sit one slot up so that the running sum below turns them into offsets: rows with 2, 0
  // and 1 entries store 0, 2, 0, 1 and become 0, 2, 2, 3, to which `first` is added.
  std::vector<std::size_t> per_row(d + 1, 0);
  for (std::size_t e = 0; e < pending_.size();) {
    Complex sum = pending_[e].value;
    std::size_t next = e + 1;
    for (; next < pending_.size() && pending_[next].row == pending_[e].row &&
           pending_[next].column == pending_[e].column;
         ++next) {
      sum = gorvu::add(sum, pending_[next].value);
    }
    // `rounding > 0.0` is tested on its own because at 0 a tiny sum whose square underflows to
    // zero would otherwise be dropped.
    if (sum != Complex{0.0, 0.0} &&
        !(rounding > 0.0 && squared_modulus(sum) <= rounding * rounding)) {
      basis_.entries_.push_back({static_cast<std::uint32_t>(pending_[e].column), sum});
      ++per_row[pending_[e].row + 1];
    }
    e = next;
  }
  for (std::size_t r = 0; r < d; ++r) {
    if (per_row[r + 1] != 0) basis_.occupied_rows_.push_back(static_cast<std::uint32_t>(r));
    per_row[r + 1] += per_row[r];
  }
  basis_.occupied_start_.push_back(basis_.occupied_rows_.size());
  for (std::size_t r = 0; r <= d; ++r) basis_.row_start_.push_back(first + per_row[r]);
  ++basis_.count_;
  pending_.clear();
}

SparseBasis SparseBasisBuilder::build() && { return std::move(basis_); }

}  // namespace gorvu
