/*
 * Moves matrices into real Hermitian coordinates and back, and forms brackets between them. input
 * writes a scaled operator as coordinates, element turns coordinates into a sparse Hermitian
 * matrix, and bracket multiplies two such matrices and adds the result to coordinates again.
 * product_ and diagonal_ are working storage that bracket reuses: it empties diagonal_ before
 * filling it and product_ after reading it, so one object cannot run two brackets at once.
 */
#include "operators/matrix_operators.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/memory.hpp"
#include "core/norms.hpp"

namespace gorvu {

namespace {

// An operator whose trace is at most this against sqrt(d) times its norm (the cosine of its
// angle with the identity) is traceless to rounding.
constexpr double kTraceless = 0x1p-40;

}  // namespace

// The operators are held by reference and must outlive this object. product_ has one place per
// matrix entry, with (r, c) at r * d + c.
MatrixOperators::MatrixOperators(const SparseBasis& operators, OperatorKind kind, const Poll& poll)
    : operators_(operators),
      kind_(kind),
      coordinates_(operators.dimension()),
      product_(operators.dimension() * operators.dimension(), poll) {}

bool MatrixOperators::traceless() const {
  const std::size_t d = dimension();
  for (std::size_t k = 0; k < operators_.size(); ++k) {
    const double scale = unit_scale(operators_, k);
    Complex trace{0.0, 0.0};
    double squares = 0.0;
    operators_.for_each_entry(k, [&](std::size_t r, const SparseEntry& e) {
      const Complex z = scaled(e.value, scale);
      squares += squared_modulus(z);
      if (r == e.column) trace = add(trace, z);
    });
    // Both sides carry the same scale, so it cancels. The 4 x 4 identity gives trace 4 against
    // sqrt(4 * 4) = 4, far over the limit, while a zero matrix compares 0 > 0 and passes.
    if (std::sqrt(squared_modulus(trace)) >
        kTraceless * std::sqrt(static_cast<double>(d) * squares)) {
      return false;
    }
  }
  return true;
}

std::uint64_t MatrixOperators::ambient_dimension() const {
  std::uint64_t square = 0;
  if (!checked_multiply(dimension(), dimension(), square)) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return square;
}

// Adds to c without clearing it. Entries 1 at (0, 1) and (1, 0) each add sqrt 2 / 2 to slot 1,
// which makes sqrt 2 together. The scale is not handed back, so the coordinates keep the
// operator's direction but not its size.
void MatrixOperators::input(std::size_t k, CoordinateVector& c) const {
  const double scale = unit_scale(operators_, k);
  operators_.for_each_entry(k, [&](std::size_t r, const SparseEntry& e) {
    coordinates_.from_hermitian_part(r, e.column, hermitian_form(kind_, scaled(e.value, scale)),
                                     [&](std::size_t slot, double v) { c.add(slot, v); });
  });
}

MatrixOperators::Element MatrixOperators::element(const CoordinateVector& c, bool dense,
                                                  double norm) const {
  SparseBasisBuilder builder(dimension());
  const auto add = [&](std::size_t slot) {
    if (c.values[slot] == 0.0) return;
    coordinates_.to_matrix_entries(
        slot, c.values[slot] / norm,
        [&](std::size_t r, std::size_t col, Complex z) { builder.add(r, col, z); });
  };
  if (dense) {
    for (std::size_t slot = 0; slot < coordinates(); ++slot) add(slot);
  } else {
    for (std::uint32_t slot : c.slots) add(slot);
  }
  builder.finish_matrix();
  return std::move(builder).build();
}

void MatrixOperators::bracket(const Element& a, const Element& b, CoordinateVector& c) {
  // The elements are exactly Hermitian (they come from coordinates), so i [A, B] is Hermitian to
  // the rounding of its sums: its entries on and above the diagonal determine its Hermitian
  // part to that rounding, and only they are formed.
  const auto upper = [&](const Element& left, const Element& right, bool negate) {
    left.for_each_entry(0, [&](std::size_t r, const SparseEntry& e) {
      const std::span<const SparseEntry> row = right.row(0, e.column);
      // the row's columns ascend: start at the diagonal
      auto f =
          std::lower_bound(row.begin(), row.end(), r,
                           [](const SparseEntry& x, std::size_t col) { return x.column < col; });
      for (; f != row.end(); ++f) {
        const Complex z = multiply(e.value, f->value);
        product_.add(r * dimension() + f->column, negate ? times_minus_i(z) : times_i(z));
      }
    });
  };
  // Both products are summed in product_ before any coordinate is formed, so A B and B A cancel
  // entry by entry.
  upper(a, b, false);
  upper(b, a, true);
  const std::size_t d = dimension();
  double trace = 0.0;
  diagonal_.clear();
  for (std::size_t p : product_.touched()) {
    const std::size_t r = p / d;
    const std::size_t col = p % d;
    if (r == col) {
      trace += product_[p].real();
      diagonal_.push_back(r * d + r);
    }
    coordinates_.from_matrix_entry(r, col, product_[p],
                                   [&](std::size_t slot, double v) { c.add(slot, v); });
  }
  product_.clear();
  // a commutator is traceless: what its diagonal sums to is rounding
  if (trace != 0.0) {
    // Only the diagonal places these products touched share the correction, so no further slot of
    // c is written. A non-zero trace implies that diagonal_ is not empty, so the division is by at
    // least 1.
    const double share = trace / static_cast<double>(diagonal_.size());
    for (std::size_t slot : diagonal_) c.values[slot] -= share;
  }
}

// The dense form takes trace / d from every diagonal slot. The sparse form spreads the trace over
// the diagonal slots in c.slots: with d = 3, holding 1 at (0, 0) and 2 at (1, 1), the share is
// 1.5, leaving -0.5 and 0.5, and (2, 2) stays unlisted.
void MatrixOperators::remove_trace(CoordinateVector& c, bool dense) const {
  const std::size_t d = dimension();
  double trace = 0.0;
  std::size_t held = 0;
  if (dense) {
    for (std::size_t r = 0; r < d; ++r) trace += c.values[r * d + r];
    held = d;
  } else {
    for (std::uint32_t slot : c.slots) {
      if (coordinates_.diagonal(slot)) {
        trace += c.values[slot];
        ++held;
      }
    }
  }
  if (trace == 0.0 || held == 0) return;
  const double share = trace / static_cast<double>(held);
  if (dense) {
    for (std::size_t r = 0; r < d; ++r) c.values[r * d + r] -= share;
  } else {
    for (std::uint32_t slot : c.slots) {
      if (coordinates_.diagonal(slot)) c.values[slot] -= share;
    }
  }
}

}  // namespace gorvu
