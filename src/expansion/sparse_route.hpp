#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/poll.hpp"
#include "core/touched_vector.hpp"
#include "expansion/pair_expansion.hpp"
#include "expansion/sparse_projection.hpp"

namespace gorvu {

// The target of one pair as a model of operators forms it: its coordinates over the basis's rows
// and the squared norm of its part outside them, which no basis vector sees.
struct FormedTarget {
  const TouchedVector& target;
  double outside_squared_norm;
};

// Projects the target of every pair (i, j) that `partners(i, first)` lists (the j >= first whose
// product with i can be non-zero, ascending) on the basis and tells the sink of the coefficients
// that are not negligible: those of 2^exponent times the target. An anti-commutator of an
// element with itself loses the identity's share and is always formed. Polls every
// `pairs_between_polls` pairs.
template <typename Partners, typename Form>
void project_pairs(std::size_t n, PairProduct kind, SparseProjection& projection, Partners partners,
                   Form form, int exponent, std::size_t pairs_between_polls, const Poll& poll,
                   const PairSink& sink) {
  const bool commutator = kind == PairProduct::Commutator;
  PollEvery polls(poll, pairs_between_polls);
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<std::uint32_t>& found = partners(i, commutator ? i + 1 : i);
    const bool with_itself = !commutator && (found.empty() || found.front() != i);
    for (std::size_t p = 0; p < found.size() + (with_itself ? 1 : 0); ++p) {
      const std::size_t j = with_itself ? (p == 0 ? i : found[p - 1]) : found[p];
      polls.step();
      const FormedTarget formed = form(i, j);
      if (formed.target.touched().empty()) continue;  // nothing on the rows: no coefficient
      const std::span<const Coefficient> kept =
          projection.project(formed.target, formed.outside_squared_norm, exponent);
      if (!kept.empty()) sink(i, j, kept);
    }
  }
}

// The pair products of a sparse basis, formed from their non-zero entries and expanded through
// the sparse projection. Only pairs whose supports meet (a column of one matrix is a row of the
// other that holds entries) are formed; the rest have zero products.
void expand_sparse(const SparseBasis& basis, SparseProjection& projection, PairProduct kind,
                   const Poll& poll, const PairSink& sink);

}  // namespace gorvu
