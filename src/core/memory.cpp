#include "core/memory.hpp"

#include <unistd.h>

#include <cstddef>
#include <new>

#include "core/failure.hpp"

namespace gorvu {

bool checked_multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& product) {
  return !__builtin_mul_overflow(a, b, &product);
}

namespace {

std::uint64_t physical_memory_bytes() {
  static const std::uint64_t bytes = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    std::uint64_t total = 0;
    if (pages <= 0 || page_size <= 0 ||
        !checked_multiply(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(page_size),
                          total)) {
      return UINT64_MAX;
    }
    return total;
  }();
  return bytes;
}

}  // namespace

void require_memory(std::uint64_t count, std::uint64_t item_bytes) {
  std::uint64_t total = 0;
  if (!checked_multiply(count, item_bytes, total) || total > physical_memory_bytes()) {
    throw std::bad_alloc();
  }
}

void require_capacity(std::uint64_t count, std::uint64_t item_bytes) {
  std::uint64_t total = 0;
  if (!checked_multiply(count, item_bytes, total) || total > PTRDIFF_MAX) fail(kCapacityOverflow);
}

}  // namespace gorvu
