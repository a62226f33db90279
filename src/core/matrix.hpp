#pragma once

// core: the plain values every routine shares (matrices, sparse bases and vectors, index maps,
// complex arithmetic written out), failures, memory checks, polling and the BLAS/LAPACK calls. Uses
// only the standard library and LAPACK.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/complex.hpp"
#include "core/failure.hpp"
#include "core/memory.hpp"

namespace gorvu {

enum class StorageOrder { RowMajor, ColumnMajor };

// Dense two-dimensional array that owns its storage, held row by row or column by column (a matrix
// copied from a Fortran-ordered array keeps that order). Element access is by logical position.
template <typename T>
class Matrix {
 public:
  Matrix() = default;

  Matrix(std::size_t rows, std::size_t cols) : rows_(rows), cols_(cols) {
    values_.assign(checked_size(rows, cols), T{});
  }

  Matrix(std::size_t rows, std::size_t cols, StorageOrder order, std::vector<T> values)
      : rows_(rows), cols_(cols), order_(order), values_(std::move(values)) {}

  std::size_t rows() const noexcept { return rows_; }
  std::size_t cols() const noexcept { return cols_; }
  std::size_t size() const noexcept { return values_.size(); }

  // An axis of length one does not count against contiguity.
  bool is_row_major() const noexcept {
    return order_ == StorageOrder::RowMajor || rows_ <= 1 || cols_ <= 1;
  }

  T& operator()(std::size_t r, std::size_t c) noexcept { return values_[offset(r, c)]; }
  const T& operator()(std::size_t r, std::size_t c) const noexcept { return values_[offset(r, c)]; }

  // Bounds-checked access: an index outside an axis is an internal failure.
  T& at(std::size_t r, std::size_t c) {
    if (r >= rows_) fail(index_out_of_bounds_message(rows_, r));
    if (c >= cols_) fail(index_out_of_bounds_message(cols_, c));
    return (*this)(r, c);
  }

  T* data() noexcept { return values_.data(); }
  const T* data() const noexcept { return values_.data(); }
  std::span<T> values() noexcept { return values_; }
  std::span<const T> values() const noexcept { return values_; }

  // Hands the storage over (in the matrix's own order), leaving the matrix empty.
  std::vector<T> release() && {
    rows_ = cols_ = 0;
    return std::move(values_);
  }

  // Element count of a rows x cols matrix, with the failures of an impossible shape.
  static std::size_t checked_size(std::size_t rows, std::size_t cols) {
    std::uint64_t count = 0;
    if (!checked_multiply(rows, cols, count) || count > static_cast<std::uint64_t>(INT64_MAX)) {
      fail(kShapeTooLarge);
    }
    require_capacity(count, sizeof(T));
    require_memory(count, sizeof(T));
    return static_cast<std::size_t>(count);
  }

 private:
  std::size_t offset(std::size_t r, std::size_t c) const noexcept {
    return order_ == StorageOrder::RowMajor ? r * cols_ + c : r + c * rows_;
  }

  std::size_t rows_ = 0;
  std::size_t cols_ = 0;
  StorageOrder order_ = StorageOrder::RowMajor;
  std::vector<T> values_;
};

using ComplexMatrix = Matrix<Complex>;
using RealMatrix = Matrix<double>;
using Basis = std::vector<ComplexMatrix>;

}  // namespace gorvu
