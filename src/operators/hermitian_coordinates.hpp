#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/complex.hpp"
#include "core/sparse_basis.hpp"
#include "core/touched_vector.hpp"

namespace gorvu {

// A Hermitian d x d matrix H as d^2 real coordinates whose dot product is Re tr(H1^H H2): slot
// r * d + c holds H_rr on the diagonal, sqrt 2 Re H_rc above it and sqrt 2 Im H_cr below it.
class HermitianCoordinates {
 public:
  explicit HermitianCoordinates(std::size_t d) : d_(d) {}

  std::size_t dimension() const { return d_; }
  std::size_t size() const { return d_ * d_; }

  // add(slot, coordinate) for the coordinates that the entry (r, c) = value of a Hermitian matrix
  // determines: entries on and above the diagonal determine them all, so an entry below the
  // diagonal adds nothing (its value follows from its mirror image by Hermitian symmetry).
  template <typename Add>
  void from_matrix_entry(std::size_t r, std::size_t c, Complex value, Add add) const {
    if (r == c) {
      add(r * d_ + r, value.real());
    } else if (r < c) {
      add(r * d_ + c, kSqrt2 * value.real());
      add(c * d_ + r, kSqrt2 * value.imag());
    }
  }

  // add(slot, coordinate) for the Hermitian part (M + M^H) / 2 of a matrix M with entry
  // (r, c) = value: each entry off the diagonal gives half of what it determines, its mirror image
  // the other half, so a matrix that is Hermitian only to rounding gives exactly Hermitian
  // coordinates.
  template <typename Add>
  void from_hermitian_part(std::size_t r, std::size_t c, Complex value, Add add) const {
    if (r == c) {
      add(r * d_ + r, value.real());
    } else if (r < c) {
      add(r * d_ + c, kHalfSqrt2 * value.real());
      add(c * d_ + r, kHalfSqrt2 * value.imag());
    } else {
      // conj(M_rc) belongs to the entry (c, r) above the diagonal
      add(c * d_ + r, kHalfSqrt2 * value.real());
      add(r * d_ + c, -kHalfSqrt2 * value.imag());
    }
  }

  // Whether `slot` is a diagonal entry, whose coordinates sum to the trace.
  bool diagonal(std::size_t slot) const { return slot / d_ == slot % d_; }

  // The matrix entries (r, c) -> value of the coordinate `slot` with value v, both triangles.
  template <typename Add>
  void to_matrix_entries(std::size_t slot, double v, Add add) const {
    const std::size_t r = slot / d_;
    const std::size_t c = slot % d_;
    if (r == c) {
      add(r, r, Complex{v, 0.0});
    } else if (r < c) {
      add(r, c, Complex{v / kSqrt2, 0.0});
      add(c, r, Complex{v / kSqrt2, 0.0});
    } else {
      add(c, r, Complex{0.0, v / kSqrt2});
      add(r, c, Complex{0.0, -v / kSqrt2});
    }
  }

 private:
  static constexpr double kSqrt2 = 1.4142135623730951;
  static constexpr double kHalfSqrt2 = 0.7071067811865476;
  std::size_t d_;
};

// The matrix of sparse coordinates, as the one matrix of a SparseBasis.
SparseBasis matrix_of(const HermitianCoordinates& space, const std::vector<std::uint32_t>& slots,
                      const std::vector<double>& values);

// target += i (A B - B A) for the first matrices of a and b, formed from their non-zero entries.
void add_bracket(const SparseBasis& a, const SparseBasis& b, TouchedVector& target);

}  // namespace gorvu
