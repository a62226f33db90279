/*
 * Resets, measures and thins a vector in place. Each operation walks every value when dense, and
 * otherwise just the listed slots, so its sparse cost follows the slots touched.
 */
#include "core/coordinate_vector.hpp"

#include <algorithm>
#include <cmath>

namespace gorvu {

void CoordinateVector::clear(bool dense) {
  if (dense) {
    std::fill(values.begin(), values.end(), 0.0);
    std::fill(marked.begin(), marked.end(), 0);
    slots.clear();
    return;
  }
  for (std::uint32_t p : slots) {
    values[p] = 0.0;
    marked[p] = 0;
  }
  slots.clear();
}

double CoordinateVector::norm(bool dense) const {
  double sum = 0.0;
  if (dense) {
    for (double v : values) sum += v * v;
  } else {
    for (std::uint32_t p : slots) sum += values[p] * values[p];
  }
  return std::sqrt(sum);
}

double CoordinateVector::drop_at_most(double level, bool dense) {
  double sum = 0.0;
  const auto drop = [&](double& v) {
    // A dropped slot stays listed and marked, so a later add does not list it twice. With level
    // 0.5, the values 0.3, -0.4 and 2 become 0, 0 and 2, and 0.5 is returned.
    if (v != 0.0 && std::abs(v) <= level) {
      sum += v * v;
      v = 0.0;
    }
  };
  if (dense) {
    for (double& v : values) drop(v);
  } else {
    for (std::uint32_t p : slots) drop(values[p]);
  }
  return std::sqrt(sum);
}

}  // namespace gorvu
