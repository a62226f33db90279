#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/complex.hpp"
#include "core/sparse_basis.hpp"

namespace gorvu {

// 64-bit coordinates cost nothing here (the value aligns the entry to 8 bytes) and let a basis of
// d x d matrices take any d.
struct VectorEntry {
  std::uint64_t coordinate;
  Complex value;
};

// N sparse vectors over P coordinates, each held by its non-zero entries with coordinates
// ascending. A basis of d x d matrices is the case P = d * d with entry (r, c) at coordinate
// r * d + c; other code forms its own coordinates (the distinct terms of a basis of sums, say).
class SparseVectors {
 public:
  std::size_t coordinates() const noexcept { return coordinates_; }
  std::size_t size() const noexcept { return start_.size() - 1; }
  std::size_t nonzeros() const noexcept { return entries_.size(); }

  std::span<const VectorEntry> entries(std::size_t k) const noexcept {
    return {entries_.data() + start_[k], start_[k + 1] - start_[k]};
  }

  // Multiplies every entry by `factor`.
  void scale(double factor) {
    for (VectorEntry& e : entries_) e.value = scaled(e.value, factor);
  }

  // The matrices of a basis, entry (r, c) at coordinate r * d + c.
  static SparseVectors of(const SparseBasis& basis);
  // The same back: vectors over d * d coordinates as d x d matrices.
  SparseBasis matrices(std::size_t d) const;

 private:
  friend class SparseVectorsBuilder;
  std::size_t coordinates_ = 0;
  std::vector<std::size_t> start_{0};  // per vector: offsets into entries_, and one past the last
  std::vector<VectorEntry> entries_;
};

// Collects the vectors one at a time, their entries in any order; repeated coordinates are summed
// (in the order added) and zeros dropped when a vector is finished. Every coordinate must be
// below P.
class SparseVectorsBuilder {
 public:
  explicit SparseVectorsBuilder(std::size_t coordinates);

  void add(std::size_t coordinate, Complex value) { pending_.push_back({coordinate, value}); }
  void finish_vector();
  SparseVectors build() &&;

 private:
  SparseVectors vectors_;
  std::vector<VectorEntry> pending_;
};

}  // namespace gorvu
