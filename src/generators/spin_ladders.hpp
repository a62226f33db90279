#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/matrix.hpp"
#include "core/poll.hpp"

// What the two spin-j representations share: the dimension 2j + 1 and the entries of J_z, J+ and
// J-, with the failures that building them has.
namespace gorvu {

std::uint64_t spin_dimension(double j);

// Fails at once (OutOfMemory) when square n x n matrices of `bytes_per_entry` per entry cannot
// fit in memory.
void require_room_for_square_matrices(std::uint64_t n, std::uint64_t bytes_per_entry);

std::vector<double> jz_diagonal(double j);
std::vector<double> jplus_superdiagonal(double j);
std::vector<double> jminus_subdiagonal(double j);

// An n x n matrix of zeros, cleared with polls in between: a large spin matrix takes seconds.
template <typename Value>
Matrix<Value> zero_matrix(std::size_t n, const Poll& poll) {
  const std::size_t size = Matrix<Value>::checked_size(n, n);
  return Matrix<Value>(n, n, StorageOrder::RowMajor, zeros<Value>(size, poll));
}

// An n x n matrix with `values` on the diagonal at offset (row - column) = `below`.
template <typename Value>
Matrix<Value> banded(std::size_t n, const std::vector<double>& values, int below,
                     const Poll& poll) {
  Matrix<Value> matrix = zero_matrix<Value>(n, poll);
  for (std::size_t k = 0; k < values.size(); ++k) {
    const std::size_t row = below > 0 ? k + 1 : k;
    const std::size_t col = below < 0 ? k + 1 : k;
    if constexpr (std::is_same_v<Value, double>) {
      matrix(row, col) = values[k];
    } else {
      matrix(row, col) = Value{values[k], 0.0};
    }
  }
  return matrix;
}

}  // namespace gorvu
