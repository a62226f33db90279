#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>

#include "core/message_error.hpp"

namespace gorvu {

// Stores a * b in `product` and returns true, or returns false when the product does not fit in
// 64 bits.
bool checked_multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& product);

// A request for more memory than can be had. The binding layer raises MemoryError with exactly
// what(), which says how much was asked for.
class OutOfMemory : public MessageError<std::bad_alloc> {
  using MessageError::MessageError;
};

// Throws OutOfMemory when the product of `counts` items of `item_bytes` bytes exceeds this
// machine's physical memory (or 64 bits), so that a hopeless request fails at once instead of
// after a long partial build. The product is checked: no size wraps around.
void require_memory(std::initializer_list<std::uint64_t> counts, std::uint64_t item_bytes);
inline void require_memory(std::uint64_t count, std::uint64_t item_bytes) {
  require_memory({count}, item_bytes);
}

// Throws the capacity-overflow failure when `count` items of `item_bytes` bytes exceed the largest
// size of one object (PTRDIFF_MAX bytes).
void require_capacity(std::uint64_t count, std::uint64_t item_bytes);

// Makes the calling thread's lazily allocated state (the C++ runtime's exception state, this
// module's thread-local table keys) while memory can still be had. At the address-space limit the
// C library cannot allocate a library's thread-local storage on first use and ends the process,
// so a thread must have it before its first exception. Cheap after the first call in a thread.
void prepare_thread();

// Address space held for a library that allocates on first use and cannot report failure (the
// BLAS library ends the process when it cannot map a working buffer for a thread): reserved up
// front, where failing is still an option, and given back just before that first use.
class AddressReservation {
 public:
  // Holds `bytes` of address space, or nothing (then held() is false).
  explicit AddressReservation(std::size_t bytes) noexcept;
  AddressReservation(AddressReservation&& other) noexcept;
  AddressReservation& operator=(AddressReservation&&) = delete;
  AddressReservation(const AddressReservation&) = delete;
  ~AddressReservation() { release(); }

  bool held() const noexcept { return address_ != nullptr; }
  void release() noexcept;
  // Gives back the first `bytes`, keeping the rest.
  void release_front(std::size_t bytes) noexcept;

 private:
  void* address_ = nullptr;
  std::size_t bytes_ = 0;
};

// The text of a failed allocation whose size is not known: how much the process holds, and its
// limit.
std::string out_of_memory_message();

}  // namespace gorvu
