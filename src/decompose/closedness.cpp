#include "decompose/closedness.hpp"

#include <algorithm>
#include <cmath>

#include "decompose/real_columns.hpp"
#include "decompose/root_spaces.hpp"

namespace gorvu {

namespace {

// Below this the difference of squared norms settles closedness; above it, the residual is formed.
constexpr double kResolvedOutside = 1e-8;

}  // namespace

std::vector<double> generic_unit(std::size_t n) {
  return NormalNumbers(0xBB67AE8584CAA73BULL).unit_vector(n);
}

void require_brackets_inside(std::size_t n, const BracketMeasures& measures) {
  double outside = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    double leaving = std::sqrt(std::max(0.0, measures.whole(j) - measures.inside(j)));
    if (leaving > kResolvedOutside) leaving = measures.residual(j);
    outside = std::max(outside, leaving);
  }
  require_inside(outside);
}

}  // namespace gorvu
