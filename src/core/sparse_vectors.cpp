/*
 * Collects sparse vectors from entries in any order, and converts between d x d matrices and
 * vectors over d * d coordinates. `of` fills the arrays directly, since rows read in order with
 * ascending columns already give ascending coordinates, while `matrices` goes back through
 * SparseBasisBuilder. A vector without entries still gets its offset, so the index k means the
 * same on both sides of a conversion.
 */
#include "core/sparse_vectors.hpp"

#include <algorithm>

#include "core/failure.hpp"

namespace gorvu {

SparseVectorsBuilder::SparseVectorsBuilder(std::size_t coordinates) {
  vectors_.coordinates_ = coordinates;
}

void SparseVectorsBuilder::finish_vector() {
  const auto before = [](const VectorEntry& x, const VectorEntry& y) {
    return x.coordinate < y.coordinate;
  };
  if (!std::is_sorted(pending_.begin(), pending_.end(), before)) {
    // The sort is stable because the rounding of a sum depends on the order of its terms.
    std::stable_sort(pending_.begin(), pending_.end(), before);
  }
  for (std::size_t e = 0; e < pending_.size();) {
    Complex sum = pending_[e].value;
    std::size_t next = e + 1;
    for (; next < pending_.size() && pending_[next].coordinate == pending_[e].coordinate; ++next) {
      sum = gorvu::add(sum, pending_[next].value);
    }
    // Only an exact zero is dropped; there is no threshold here, so a remnant of rounding stays as
    // an entry.
    if (sum != Complex{0.0, 0.0}) vectors_.entries_.push_back({pending_[e].coordinate, sum});
    e = next;
  }
  vectors_.start_.push_back(vectors_.entries_.size());
  pending_.clear();
}

SparseVectors SparseVectorsBuilder::build() && { return std::move(vectors_); }

SparseVectors SparseVectors::of(const SparseBasis& basis) {
  const std::size_t d = basis.dimension();
  SparseVectors vectors;
  vectors.coordinates_ = d * d;
  vectors.entries_.reserve(basis.nonzeros());
  vectors.start_.reserve(basis.size() + 1);
  for (std::size_t k = 0; k < basis.size(); ++k) {
    basis.for_each_entry(k, [&](std::size_t r, const SparseEntry& e) {
      vectors.entries_.push_back({r * d + e.column, e.value});
    });
    vectors.start_.push_back(vectors.entries_.size());
  }
  return vectors;
}

SparseBasis SparseVectors::matrices(std::size_t d) const {
  // Quotient and remainder recover the position only for the d that formed the coordinates: with d
  // = 3, coordinate 5 is row 1, column 2.
  if (d * d != coordinates_) fail("sparse vectors: not over the entries of d x d matrices");
  SparseBasisBuilder builder(d);
  for (std::size_t k = 0; k < size(); ++k) {
    for (const VectorEntry& e : entries(k))
      builder.add(e.coordinate / d, e.coordinate % d, e.value);
    builder.finish_matrix();
  }
  return std::move(builder).build();
}

}  // namespace gorvu
