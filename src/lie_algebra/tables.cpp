/*
 * Derives keys from a per-thread random seed and counter, without locking.
 */
#include "lie_algebra/tables.hpp"

#include <random>

namespace gorvu {

std::uint64_t next_table_key() {
  thread_local const std::uint64_t thread_key = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  // Kept per thread, so successive calls mix different sums.
  thread_local std::uint64_t counter = 0;
  return mix_bits(thread_key + ++counter);
}

}  // namespace gorvu
