#pragma once

#include <cstdint>

namespace gorvu {

// Stores a * b in `product` and returns true, or returns false when the product does not fit in
// 64 bits.
bool checked_multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& product);

// Throws std::bad_alloc when `count` items of `item_bytes` bytes exceed this machine's physical
// memory, so that a hopeless request fails at once instead of after a long partial build.
void require_memory(std::uint64_t count, std::uint64_t item_bytes);

// Throws the capacity-overflow failure when `count` items of `item_bytes` bytes exceed the largest
// size of one object (PTRDIFF_MAX bytes).
void require_capacity(std::uint64_t count, std::uint64_t item_bytes);

}  // namespace gorvu
