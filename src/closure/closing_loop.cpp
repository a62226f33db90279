/*
 * Holds the parts of the closing loop that do not depend on the model: the cap on dimensions and
 * the wording of the error for a residual that is neither clearly rounding nor clearly new.
 */
#include "closure/closing_loop.hpp"

#include <cstdio>

namespace gorvu {

namespace {

// Two significant digits, so 0.0000123 reads 1.2e-05.
std::string short_number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2g", value);
  return text;
}

}  // namespace

// An empty max_dim sets no cap, and a size equal to it passes: with max_dim = 3 the fourth vector
// is refused.
void check_max_dim(std::optional<std::size_t> max_dim, std::size_t size) {
  if (max_dim && size > *max_dim) {
    reject_value("the algebra has more than max_dim = " + std::to_string(*max_dim) + " dimensions");
  }
}

std::string undecided_message(const std::string& what, double residual, double rounding,
                              std::size_t span) {
  return "cannot decide the algebra's dimension: " + what + " left " + short_number(residual) +
         " outside the span of the " + std::to_string(span) +
         " elements before it, between the level of rounding (" +
         short_number(RankRule::kRounding * rounding) +
         ") and the level that counts as a new direction (" +
         short_number(RankRule::kNew * rounding) +
         "); terms whose sizes differ by many orders of magnitude do this: rescale them or drop "
         "the smallest";
}

}  // namespace gorvu
