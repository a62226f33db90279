#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace gorvu {

// The coordinates x of a generic unit element h = sum_k x_k B_k of an algebra with n basis
// elements: always the same numbers, so that a verdict on closedness repeats from run to run.
std::vector<double> generic_unit(std::size_t n);

// What a basis of n elements tells of each bracket b_j = [h, B_j] of the generic unit h.
struct BracketMeasures {
  // |b_j|^2, from b_j itself
  std::function<double(std::size_t)> whole;
  // the squared norm of b_j's orthogonal projection on the span, from its coordinates
  std::function<double(std::size_t)> inside;
  // |b_j - projection|, formed term by term
  std::function<double(std::size_t)> residual;
};

// Refuses an algebra that some b_j leaves (or that rounding leaves undecided) by how far the
// farthest one lies outside the span. The difference of the two squares is cheap but loses to
// cancellation what rounding left in a long b_j, so a bracket that it cannot place is measured
// again as its explicit residual.
void require_brackets_inside(std::size_t n, const BracketMeasures& measures);

}  // namespace gorvu
