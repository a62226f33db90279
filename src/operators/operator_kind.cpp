/*
 * Decides whether matrices are Hermitian or anti-Hermitian and whether a whole set agrees.
 * kind_of_all lends one d^2 scratch vector to kind_of for each matrix in turn; kind_of gathers
 * three squared norms, kind_from_norms judges them, and common_kind compares the verdicts.
 */
#include "operators/operator_kind.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/failure.hpp"
#include "core/norms.hpp"
#include "core/touched_vector.hpp"

namespace gorvu {

namespace {

// G counts as Hermitian (anti-Hermitian) when |G - G^H| (|G + G^H|) is at most this times |G|.
constexpr double kKindTolerance = 1e-10;

// The kind of matrix k, from its entries: Zero for the zero matrix.
OperatorKind kind_of(const SparseBasis& matrices, std::size_t k, TouchedVector& scratch,
                     const std::string& item) {
  const std::size_t d = matrices.dimension();
  const double scale = unit_scale(matrices, k);
  matrices.for_each_entry(k, [&](std::size_t r, const SparseEntry& e) {
    scratch.add(r * d + e.column, scaled(e.value, scale));
  });
  double norm = 0.0;
  double hermitian = 0.0;
  double anti = 0.0;
  for (std::size_t p : scratch.touched()) {
    const Complex g = scratch[p];
    // Position p = r * d + c has its mirror at c * d + r: for d = 3, p = 5 is (1, 2) and its
    // mirror is 2 * 3 + 1 = 7.
    const Complex mirrored = conjugate(scratch[(p % d) * d + p / d]);
    norm += squared_modulus(g);
    hermitian += squared_modulus(subtract(g, mirrored));
    anti += squared_modulus(add(g, mirrored));
  }
  // The next matrix uses the same scratch, and leftover entries would be added to its own.
  scratch.clear();
  return kind_from_norms(norm, hermitian, anti, item);
}

}  // namespace

OperatorKind kind_from_norms(double norm, double hermitian, double anti, const std::string& item) {
  if (norm == 0.0) return OperatorKind::Zero;
  // The arguments are squares, so the tolerance is squared too: norm 4 allows 4e-20. Zero has to
  // be settled first, since 0 <= 0 would pass as Hermitian. A NaN norm fails every comparison and
  // is refused.
  const double tolerance = kKindTolerance * kKindTolerance * norm;
  if (hermitian <= tolerance) return OperatorKind::Hermitian;
  if (anti <= tolerance) return OperatorKind::AntiHermitian;
  reject_value(item + " is neither Hermitian nor anti-Hermitian");
}

double unit_scale(const SparseBasis& matrices, std::size_t k) {
  double largest = 0.0;
  matrices.for_each_entry(k, [&](std::size_t, const SparseEntry& e) {
    // Comparing parts rather than moduli avoids squaring entries that are not scaled yet.
    largest = std::max({largest, std::abs(e.value.real()), std::abs(e.value.imag())});
  });
  return unit_scale_of_largest(largest);
}

OperatorKind kind_of_all(const SparseBasis& matrices, const std::string& name,
                         const std::string& subject, const Poll& poll) {
  TouchedVector scratch(matrices.dimension() * matrices.dimension(), poll);
  return common_kind(
      matrices.size(),
      [&](std::size_t k, const std::string& item) { return kind_of(matrices, k, scratch, item); },
      name, subject);
}

OperatorKind common_kind(
    std::size_t count,
    const std::function<OperatorKind(std::size_t k, const std::string& item)>& kind_of,
    const std::string& name, const std::string& subject) {
  const auto item = [&](std::size_t k) { return name + "[" + std::to_string(k) + "]"; };
  OperatorKind kind = OperatorKind::Zero;
  std::size_t first = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const OperatorKind this_kind = kind_of(k, item(k));
    // Zero matrices fit either kind and are skipped. Kinds Zero, Hermitian, AntiHermitian set
    // first to 1, and the refusal names items 1 and 2. An empty set gives Zero.
    if (this_kind == OperatorKind::Zero) continue;
    if (kind == OperatorKind::Zero) {
      kind = this_kind;
      first = k;
    } else if (this_kind != kind) {
      reject_value(subject + " Hermitian and anti-Hermitian matrices (" + item(first) + " and " +
                   item(k) + ")");
    }
  }
  return kind;
}

}  // namespace gorvu
