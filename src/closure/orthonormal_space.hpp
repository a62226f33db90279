#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/blas.hpp"
#include "core/coordinate_vector.hpp"

namespace gorvu {

// An orthonormal basis of a growing subspace of the coordinates. While its vectors are sparse they
// are held by their non-zero coordinates, with an index from each coordinate to the vectors that
// use it, so that reducing a sparse candidate costs what the two overlap; once they fill more
// than an eighth of the coordinates they move into one dense matrix reduced through BLAS. A space
// whose coordinates keep growing (one per string met so far) stays sparse.
class OrthonormalSpace {
 public:
  enum class Coordinates { Fixed, Growing };

  // Its BLAS calls run in `scope`, which must outlive it.
  OrthonormalSpace(std::size_t coordinates, const blas::ThreadScope& scope,
                   Coordinates coordinates_kind = Coordinates::Fixed, const Poll& poll = kNoPoll);

  std::size_t size() const { return count_; }
  std::size_t coordinates() const { return coordinates_; }
  bool dense() const { return dense_; }

  // More coordinates, for a growing space.
  void grow(std::size_t coordinates);

  // One pass of classical Gram-Schmidt: removes from the candidate its components along the
  // vectors from `first` on.
  void reduce(CoordinateVector& candidate, std::size_t first = 0);

  // Appends candidate / norm; the candidate must be orthogonal to the space.
  void append(const CoordinateVector& candidate, double norm);

  // Vector v as (slot, value) pairs of its non-zero coordinates.
  void vector(std::size_t v, std::vector<std::uint32_t>& slots, std::vector<double>& values) const;

 private:
  void make_dense();

  struct IndexEntry {
    std::uint32_t vector;
    double value;
  };
  const blas::ThreadScope& scope_;
  std::size_t coordinates_;
  bool growing_;
  std::size_t count_ = 0;
  bool dense_ = false;
  std::size_t nonzeros_ = 0;
  // sparse: the vectors by their non-zero coordinates, and the index (vectors ascending)
  std::vector<std::vector<std::uint32_t>> slots_;
  std::vector<std::vector<double>> values_;
  std::vector<std::vector<IndexEntry>> by_slot_;
  // dense: one column per vector
  std::vector<double> matrix_;
  std::size_t capacity_ = 0;
  std::vector<double> overlaps_;
  std::vector<unsigned char> overlap_marked_;
  std::vector<std::uint32_t> overlap_vectors_;
};

}  // namespace gorvu
