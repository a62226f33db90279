/*
 * Checks sizes before memory is requested, holds address space for later use, and words the
 * messages for running out. The checks multiply without wrapping and compare the total with a
 * limit, throwing before anything is allocated. A reservation owns one mapping, which can be given
 * back from the front in whole pages or all at once.
 */
#include "core/memory.hpp"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <exception>

#include "core/failure.hpp"
#include "core/index_map.hpp"

namespace gorvu {

bool checked_multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& product) {
  return !__builtin_mul_overflow(a, b, &product);
}

namespace {

std::uint64_t physical_memory_bytes() {
  // Asked of the system once, then kept for the life of the process.
  static const std::uint64_t bytes = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    std::uint64_t total = 0;
    if (pages <= 0 || page_size <= 0 ||
        !checked_multiply(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(page_size),
                          total)) {
      // When the size cannot be determined, the largest value stands for no limit, because no
      // 64-bit total exceeds it.
      return UINT64_MAX;
    }
    return total;
  }();
  return bytes;
}

// "1.5 GiB", "512.0 MiB", "4.0 KiB", "12 bytes".
std::string bytes_text(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // 1536 bytes become 1.5 KiB. The bound on unit stops the division at the last name in the table.
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

}  // namespace

void require_memory(std::initializer_list<std::uint64_t> counts, std::uint64_t item_bytes) {
  std::uint64_t total = item_bytes;
  bool fits = true;
  std::string factors;
  for (std::uint64_t count : counts) {
    // After the first overflow no further product is formed, so a later count of 0 cannot make the
    // request look possible. The text still gathers all the factors.
    fits = fits && checked_multiply(total, count, total);
    factors += std::to_string(count) + " x ";
  }
  factors += std::to_string(item_bytes) + " bytes";
  if (!fits) {
    throw OutOfMemory("cannot allocate " + factors + ": more than 16 EiB, the 64-bit limit");
  }
  // The comparison is with all the memory installed, not with what is free, so passing it does not
  // promise that the allocation succeeds.
  if (total > physical_memory_bytes()) {
    throw OutOfMemory("cannot allocate " + bytes_text(total) + " (" + factors +
                      "): more than this machine's " + bytes_text(physical_memory_bytes()) +
                      " of memory");
  }
}

void require_capacity(std::uint64_t count, std::uint64_t item_bytes) {
  std::uint64_t total = 0;
  if (!checked_multiply(count, item_bytes, total) || total > PTRDIFF_MAX) fail(kCapacityOverflow);
}

void prepare_thread() {
  // the runtime declares the first pure: without a use of its result the call would be dropped
  [[maybe_unused]] volatile int uncaught = std::uncaught_exceptions();
  (void)next_table_key();
}

AddressReservation::AddressReservation(std::size_t bytes) noexcept {
  // The pages allow no access and reserve no swap, so the mapping takes up address space without
  // using memory for its contents.
  void* address =
      mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (address == MAP_FAILED) return;
  address_ = address;
  bytes_ = bytes;
}

AddressReservation::AddressReservation(AddressReservation&& other) noexcept
    : address_(other.address_), bytes_(other.bytes_) {
  // The source must forget the range, or its destructor would unmap what this object now owns.
  other.address_ = nullptr;
  other.bytes_ = 0;
}

void AddressReservation::release() noexcept {
  if (address_ != nullptr) munmap(address_, bytes_);
  address_ = nullptr;
  bytes_ = 0;
}

void AddressReservation::release_front(std::size_t bytes) noexcept {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages, the unit of unmapping: with 4096-byte pages, 5000 becomes 8192. The
  // new start then stays page-aligned, as the later munmap requires.
  bytes = (bytes + page - 1) / page * page;
  if (address_ == nullptr || bytes >= bytes_) {
    release();
    return;
  }
  munmap(address_, bytes);
  address_ = static_cast<char*>(address_) + bytes;
  bytes_ -= bytes;
}

std::string out_of_memory_message() {
  std::string text = "out of memory: an allocation failed";
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    // If the count cannot be read, the message reports 0 bytes in use rather than failing itself.
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const std::uint64_t in_use =
      static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    return text + " with " + bytes_text(in_use) + " of address space in use, at the limit of " +
           bytes_text(limit.rlim_cur);
  }
  return text + " with " + bytes_text(in_use) + " of address space in use, on a machine with " +
         bytes_text(physical_memory_bytes()) + " of memory";
}

}  // namespace gorvu
