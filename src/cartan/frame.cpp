/*
 * Builds a set of sparse vectors alongside an index from slot to the vectors using it, so that
 * overlaps touch only entries at the candidate's listed slots. Reduction subtracts those overlaps,
 * and append can store a vector divided by the norm it is given. The projections hold only while
 * the stored vectors are orthonormal, which append leaves to its caller.
 */
#include "cartan/frame.hpp"

#include <algorithm>
#include <cmath>

namespace gorvu {

void SparseFrame::coefficients(const CoordinateVector& c, std::vector<double>& out) const {
  out.assign(vectors_.size(), 0.0);
  for (const std::uint32_t slot : c.slots) {
    if (slot >= by_slot_.size()) continue;
    const double x = c.values[slot];
    if (x == 0.0) continue;
    for (const Use& use : by_slot_[slot]) out[use.vector] += use.value * x;
  }
}

double SparseFrame::subtract(CoordinateVector& c, const std::vector<double>& coefficients) const {
  for (std::size_t v = 0; v < vectors_.size(); ++v) {
    if (coefficients[v] != 0.0) add_into(c, vectors_[v], -coefficients[v]);
  }
  return listed_norm(c);
}

double SparseFrame::reduce(CoordinateVector& c) const {
  std::vector<double> overlaps;
  // The second pass recomputes overlaps from the reduced c to remove what rounding left, which
  // matters when c lies almost in the span.
  for (int pass = 0; pass < 2; ++pass) {
    coefficients(c, overlaps);
    for (std::size_t v = 0; v < vectors_.size(); ++v) {
      if (overlaps[v] != 0.0) add_into(c, vectors_[v], -overlaps[v]);
    }
  }
  return listed_norm(c);
}

void SparseFrame::append(const CoordinateVector& c, double norm, double rounding) {
  // The cutoff is scaled because c is not yet divided: rounding 1e-14 and norm 2 drop entries up
  // to 2e-14.
  SparseVector v = sparse_of(c, rounding * norm);
  for (double& x : v.values) x /= norm;
  append(std::move(v));
}

void SparseFrame::append(SparseVector vector) {
  const auto index = static_cast<std::uint32_t>(vectors_.size());
  for (std::size_t e = 0; e < vector.slots.size(); ++e) {
    const std::uint32_t slot = vector.slots[e];
    // With 8 slots indexed, slot 8 grows the index to 16 and slot 40 to 41.
    if (slot >= by_slot_.size())
      by_slot_.resize(std::max<std::size_t>(slot + 1, 2 * by_slot_.size()));
    by_slot_[slot].push_back({index, vector.values[e]});
  }
  vectors_.push_back(std::move(vector));
}

SparseVector sparse_of(const CoordinateVector& c, double rounding) {
  std::vector<std::uint32_t> slots(c.slots.begin(), c.slots.end());
  // Sorting makes the result independent of the order in which slots were listed.
  std::sort(slots.begin(), slots.end());
  SparseVector v;
  for (const std::uint32_t slot : slots) {
    const double x = c.values[slot];
    if (x == 0.0 || std::abs(x) <= rounding) continue;
    v.slots.push_back(slot);
    v.values.push_back(x);
  }
  return v;
}

void add_into(CoordinateVector& c, const SparseVector& v, double factor) {
  for (std::size_t e = 0; e < v.slots.size(); ++e) {
    if (v.slots[e] >= c.values.size())
      c.grow(std::max<std::size_t>(v.slots[e] + 1, 2 * c.values.size()));
    c.add(v.slots[e], factor * v.values[e]);
  }
}

double listed_norm(const CoordinateVector& c) {
  double squares = 0.0;
  for (const std::uint32_t slot : c.slots) squares += c.values[slot] * c.values[slot];
  return std::sqrt(squares);
}

void clear_listed(CoordinateVector& c) { c.clear(false); }

}  // namespace gorvu
