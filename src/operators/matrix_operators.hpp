#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/coordinate_vector.hpp"
#include "core/sparse_basis.hpp"
#include "core/touched_vector.hpp"
#include "operators/hermitian_coordinates.hpp"
#include "operators/operator_kind.hpp"

namespace gorvu {

// d x d matrices of one kind as the Hermitian matrices H = G (Hermitian kind) or H = -iG
// (anti-Hermitian kind), in the real coordinates of HermitianCoordinates, whose dot product is
// Re tr(H1^H H2). The Lie bracket of the kind becomes i [H1, H2], Hermitian again.
class MatrixOperators {
 public:
  using Element = SparseBasis;  // one Hermitian matrix
  static constexpr bool kGrowing = false;

  // `poll` runs while its d^2 working arrays are cleared.
  MatrixOperators(const SparseBasis& operators, OperatorKind kind, const Poll& poll = kNoPoll);

  std::size_t input_count() const { return operators_.size(); }
  std::size_t coordinates() const { return coordinates_.size(); }
  std::size_t dimension() const { return coordinates_.dimension(); }
  // Whether every operator is traceless to rounding.
  bool traceless() const;
  // d^2, or the largest 64-bit value when that does not fit.
  std::uint64_t ambient_dimension() const;

  // The Hermitian part of H for operator k, scaled by a power of two near its largest entry.
  void input(std::size_t k, CoordinateVector& c) const;
  // The matrix of coordinates c / norm, over every coordinate when `dense`.
  Element element(const CoordinateVector& c, bool dense, double norm) const;
  // The Hermitian part of i [A, B], its trace taken out.
  void bracket(const Element& a, const Element& b, CoordinateVector& c);
  // Takes the trace out of the diagonal coordinates that c holds (all of them when `dense`).
  void remove_trace(CoordinateVector& c, bool dense) const;
  // Coordinates (slot, value) back in the operators' kind: G = H or G = iH.
  template <typename Add>
  void to_operator_entries(std::size_t slot, double value, Add add) const {
    coordinates_.to_matrix_entries(slot, value, [&](std::size_t r, std::size_t col, Complex z) {
      add(r, col, operator_form(kind_, z));
    });
  }

 private:
  const SparseBasis& operators_;
  OperatorKind kind_;
  HermitianCoordinates coordinates_;
  TouchedVector product_;
  std::vector<std::size_t> diagonal_;
};

}  // namespace gorvu
