/*
 * Expands the products of pairs of sparse matrices while forming only the pairs that a support
 * test or a coarse estimate lets through. Lists from rows and columns back to matrices are built
 * once; for each i they yield the candidate j, project_pairs forms and projects the pair's target,
 * and the remaining coefficients go to the sink. The candidate list and the target vector are
 * single buffers, so each result is valid only until the next request overwrites it.
 */
#include "expansion/sparse_route.hpp"

#include <algorithm>
#include <vector>

namespace gorvu {

namespace {

// Lists of indices grouped by a key in [0, keys), built in two passes.
class Buckets {
 public:
  // for_each runs twice and must report the same keys both times: the first pass counts, the
  // second fills slots sized by those counts.
  template <typename ForEach>
  Buckets(std::size_t keys, ForEach for_each) : start_(keys + 1, 0) {
    for_each([&](std::size_t key, std::uint32_t) { ++start_[key + 1]; });
    // Running sums turn counts into bounds: keys 0, 2, 2 out of three give 0, 1, 0, 2 and then 0,
    // 1, 1, 3, so bucket 1 is empty and bucket 2 is [1, 3).
    for (std::size_t key = 0; key < keys; ++key) start_[key + 1] += start_[key];
    items_.resize(start_[keys]);
    std::vector<std::size_t> next(start_.begin(), start_.end() - 1);
    for_each([&](std::size_t key, std::uint32_t item) { items_[next[key]++] = item; });
  }
  std::span<const std::uint32_t> operator[](std::size_t key) const {
    return {items_.data() + start_[key], start_[key + 1] - start_[key]};
  }

 private:
  std::vector<std::size_t> start_;
  std::vector<std::uint32_t> items_;
};

// The partners of each basis matrix: the matrices whose product with it, in either order, can be
// non-zero. When nearly every pair meets (as for Pauli strings), every pair is a partner.
class PairFinder {
 public:
  explicit PairFinder(const SparseBasis& basis)
      : basis_(basis),
        columns_(basis.size(),
                 [&](auto add) {
                   for (std::size_t k = 0; k < basis.size(); ++k) {
                     for (const SparseEntry& e : basis.entries(k)) add(k, e.column);
                   }
                 }),
        with_row_(basis.dimension(),
                  [&](auto add) {
                    for (std::size_t k = 0; k < basis.size(); ++k) {
                      for (std::uint32_t r : basis.occupied_rows(k)) {
                        add(r, static_cast<std::uint32_t>(k));
                      }
                    }
                  }),
        with_column_(basis.dimension(),
                     [&](auto add) {
                       for (std::size_t k = 0; k < basis.size(); ++k) {
                         for (std::uint32_t c : distinct_columns(k)) {
                           add(c, static_cast<std::uint32_t>(k));
                         }
                       }
                     }),
        stamp_(basis.size(), 0) {
    std::size_t work = 0;
    for (std::size_t t = 0; t < basis.dimension(); ++t) {
      work += with_column_[t].size() * with_row_[t].size();
    }
    // The sum counts a pair once per index where it meets. Four 2 x 2 matrices that each fill both
    // rows and both columns give 2 * 4 * 4 = 32 > 16 / 4, so listing every pair is cheaper than
    // searching.
    every_pair_ = work > basis.size() * basis.size() / 4;
  }

  // Partners j >= first of matrix i, ascending.
  const std::vector<std::uint32_t>& partners(std::size_t i, std::size_t first) {
    found_.clear();
    if (every_pair_) {
      for (std::size_t j = first; j < basis_.size(); ++j) found_.push_back(j);
      return found_;
    }
    // Stamps start at 0, so the mark is i + 1 to keep matrix 0 distinct. They are not cleared
    // between calls, so the search works once per i.
    const std::uint32_t mark = static_cast<std::uint32_t>(i + 1);
    const auto visit = [&](std::uint32_t j) {
      if (j >= first && stamp_[j] != mark) {
        stamp_[j] = mark;
        found_.push_back(j);
      }
    };
    for (std::uint32_t c : distinct_columns(i)) {
      for (std::uint32_t j : with_row_[c]) visit(j);  // B_i B_j: column c of B_i, row c of B_j
    }
    for (std::uint32_t r : basis_.occupied_rows(i)) {
      for (std::uint32_t j : with_column_[r]) visit(j);  // B_j B_i
    }
    // project_pairs looks only at the front of the list to see whether i is in it, so the order
    // matters.
    std::sort(found_.begin(), found_.end());
    return found_;
  }

 private:
  std::vector<std::uint32_t> distinct_columns(std::size_t k) const {
    std::vector<std::uint32_t> columns;
    for (std::uint32_t c : columns_[k]) columns.push_back(c);
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    return columns;
  }

  const SparseBasis& basis_;
  // Must stay declared before with_column_, whose construction reads it through distinct_columns.
  Buckets columns_;  // per matrix: the columns of its entries, repeated
  Buckets with_row_;
  Buckets with_column_;
  std::vector<std::uint32_t> stamp_;
  std::vector<std::uint32_t> found_;
  bool every_pair_ = false;
};

}  // namespace

void expand_sparse(const SparseBasis& basis, SparseProjection& projection, PairProduct kind,
                   const Poll& poll, const PairSink& sink) {
  PairFinder finder(basis);
  TouchedVector target(basis.dimension() * basis.dimension());
  project_pairs(
      basis.size(), kind, projection,
      [&](std::size_t i, std::size_t first) -> const std::vector<std::uint32_t>& {
        return finder.partners(i, first);
      },
      [&](std::size_t i, std::size_t j) {
        target.clear();
        form_pair_target(basis, kind, i, j, target);
        return FormedTarget{target, 0.0};
      },
      0, kPairsBetweenPolls, poll, sink);
}

}  // namespace gorvu
