#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/complex.hpp"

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
    if (r <= c) {
      from_matrix_entry(r, c, r == c ? value : scaled(value, 0.5), add);
    } else {
      from_matrix_entry(c, r, scaled(conjugate(value), 0.5), add);  // conj(M_rc) belongs to (c, r)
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
  std::size_t d_;
};

}  // namespace gorvu
