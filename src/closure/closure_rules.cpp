/*
 * Enforces the optional cap on dimensions: an empty max_dim accepts any size, and a size equal to
 * it passes.
 */
#include "closure/closure_rules.hpp"

#include <string>

#include "core/failure.hpp"

namespace gorvu {

void check_max_dim(std::optional<std::size_t> max_dim, std::size_t size) {
  if (max_dim && size > *max_dim) {
    reject_value("the algebra has more than max_dim = " + std::to_string(*max_dim) + " dimensions");
  }
}

}  // namespace gorvu
