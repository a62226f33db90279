/*
 * Keeps a growing list of orthonormal vectors and removes their span from candidates. Vectors
 * start out sparse, with an index from each coordinate to the vectors that use it, so a reduction
 * visits just those that share a coordinate with the candidate. Once a fixed set of coordinates is
 * filled densely enough, append moves everything into one column-major matrix and a reduction
 * becomes two BLAS products. Callers reduce a candidate first and then append it with the norm of
 * what is left, since append does not orthogonalise.
 */
#include "closure/orthonormal_space.hpp"

#include <algorithm>
#include <cmath>

#include "core/blas.hpp"
#include "core/memory.hpp"

namespace gorvu {

namespace {

// An entry of a unit vector below the unit roundoff is what a reduction leaves where the exact
// value is zero; dropping it moves the vector by less than its own rounding and keeps sparse
// vectors sparse.
constexpr double kDust = 0x1p-53;

}  // namespace

OrthonormalSpace::OrthonormalSpace(std::size_t coordinates, const blas::ThreadScope& scope,
                                   Coordinates coordinates_kind, const Poll& poll)
    : scope_(scope),
      coordinates_(coordinates),
      growing_(coordinates_kind == Coordinates::Growing),
      by_slot_(zeros<std::vector<IndexEntry>>(coordinates, poll)) {}

void OrthonormalSpace::grow(std::size_t coordinates) {
  if (coordinates <= coordinates_) return;
  // The new coordinates get empty index lists; vectors already stored are zero there and need no
  // change.
  by_slot_.resize(coordinates);
  coordinates_ = coordinates;
}

// Subtracts the projections on vectors first, first + 1 and so on; a non-zero first suits a
// candidate already reduced against the earlier ones. The overlaps are all taken before anything
// is subtracted, so one call is a single classical Gram-Schmidt pass, and a caller repeats it
// where much cancels.
void OrthonormalSpace::reduce(CoordinateVector& candidate, std::size_t first) {
  if (first >= count_) return;
  if (dense_) {
    const std::size_t count = count_ - first;
    const double* block = matrix_.data() + first * coordinates_;
    overlaps_.assign(count, 0.0);
    // First overlaps = block^T * candidate, then candidate -= block * overlaps, with one stored
    // vector per column of block.
    blas::dgemm(scope_, blas::Op::Transpose, blas::Op::None, count, 1, coordinates_, 1.0, block,
                coordinates_, candidate.values.data(), coordinates_, 0.0, overlaps_.data(), count);
    blas::dgemm(scope_, blas::Op::None, blas::Op::None, coordinates_, 1, count, -1.0, block,
                coordinates_, overlaps_.data(), count, 1.0, candidate.values.data(), coordinates_);
    return;
  }
  overlaps_.resize(count_, 0.0);
  overlap_marked_.resize(count_, 0);
  for (std::uint32_t p : candidate.slots) {
    const double c = candidate.values[p];
    if (c == 0.0) continue;
    const std::vector<IndexEntry>& entries = by_slot_[p];
    // the index lists vectors in the order they came
    auto entry = first == 0 ? entries.begin()
                            : std::lower_bound(
                                  entries.begin(), entries.end(), first,
                                  [](const IndexEntry& e, std::size_t v) { return e.vector < v; });
    for (; entry != entries.end(); ++entry) {
      if (!overlap_marked_[entry->vector]) {
        overlap_marked_[entry->vector] = 1;
        overlap_vectors_.push_back(entry->vector);
      }
      overlaps_[entry->vector] += c * entry->value;
    }
  }
  // An overlap below the unit roundoff of the candidate's norm is rounding of products that are
  // zero exactly: subtracting it would move the candidate by less than its own rounding and fill
  // it with noise along the whole vector.
  const double negligible = kDust * candidate.norm(false);
  for (std::uint32_t v : overlap_vectors_) {
    const double overlap = overlaps_[v];
    if (std::abs(overlap) > negligible) {
      for (std::size_t e = 0; e < slots_[v].size(); ++e) {
        candidate.add(slots_[v][e], -overlap * values_[v][e]);
      }
    }
    // Resetting just the entries touched leaves the scratch arrays zero for the next call without
    // sweeping all of them.
    overlaps_[v] = 0.0;
    overlap_marked_[v] = 0;
  }
  overlap_vectors_.clear();
}

void OrthonormalSpace::append(const CoordinateVector& candidate, double norm) {
  if (dense_) {
    if (count_ == capacity_) {
      capacity_ = std::max<std::size_t>(16, 2 * capacity_);
      require_memory({capacity_, coordinates_}, sizeof(double));
      matrix_.resize(capacity_ * coordinates_);
    }
    double* column = matrix_.data() + count_ * coordinates_;
    for (std::size_t p = 0; p < coordinates_; ++p) column[p] = candidate.values[p] / norm;
    ++count_;
    return;
  }
  std::vector<std::uint32_t> slots(candidate.slots);
  std::sort(slots.begin(), slots.end());
  std::vector<double> values;
  std::size_t kept = 0;
  for (std::uint32_t p : slots) {
    const double v = candidate.values[p] / norm;
    // Written as a negation so that a NaN is dropped too.
    if (!(std::abs(v) >= kDust)) continue;
    // kept never passes the read position, so slots can be compacted while it is being read.
    slots[kept++] = p;
    values.push_back(v);
    // count_ rises with each append, so every index list stays sorted by vector, which the binary
    // search in reduce relies on.
    by_slot_[p].push_back({static_cast<std::uint32_t>(count_), v});
  }
  slots.resize(kept);
  nonzeros_ += kept;
  slots_.push_back(std::move(slots));
  values_.push_back(std::move(values));
  ++count_;
  // Switches once more than an eighth of the entries are non-zero, from 8 vectors on: with 100
  // coordinates and 8 vectors, at 101 stored entries.
  if (!growing_ && nonzeros_ * 8 > coordinates_ * count_ && count_ >= 8) make_dense();
}

void OrthonormalSpace::make_dense() {
  capacity_ = std::max<std::size_t>(16, 2 * count_);
  require_memory({capacity_, coordinates_}, sizeof(double));
  matrix_.assign(capacity_ * coordinates_, 0.0);
  for (std::size_t v = 0; v < count_; ++v) {
    for (std::size_t e = 0; e < slots_[v].size(); ++e) {
      matrix_[v * coordinates_ + slots_[v][e]] = values_[v][e];
    }
  }
  // The sparse arrays are released; from here on dense_ sends reduce, append and vector to
  // matrix_.
  slots_ = {};
  values_ = {};
  by_slot_ = {};
  dense_ = true;
}

// Replaces what slots and values held; the slots come out in ascending order in both forms, since
// append sorted the sparse ones.
void OrthonormalSpace::vector(std::size_t v, std::vector<std::uint32_t>& slots,
                              std::vector<double>& values) const {
  slots.clear();
  values.clear();
  if (!dense_) {
    slots = slots_[v];
    values = values_[v];
    return;
  }
  const double* column = matrix_.data() + v * coordinates_;
  for (std::size_t p = 0; p < coordinates_; ++p) {
    if (column[p] != 0.0) {
      slots.push_back(static_cast<std::uint32_t>(p));
      values.push_back(column[p]);
    }
  }
}

}  // namespace gorvu
