#pragma once

#include <cstddef>
#include <cstdint>

namespace gorvu {

// Product of element counts, or nothing when it does not fit in 64 bits.
bool checked_multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& product);

// Throws std::bad_alloc when `count` items of `item_bytes` bytes cannot possibly be held by this
// machine, so that a hopeless request fails at once instead of after a long partial build.
void require_memory(std::uint64_t count, std::uint64_t item_bytes);

// Throws the capacity-overflow failure when room for `count` items of `item_bytes` bytes cannot be
// expressed as a 64-bit byte count.
void require_capacity(std::uint64_t count, std::uint64_t item_bytes);

}  // namespace gorvu
