#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace gorvu {

// An unsigned integer of any size: the dimensions and ranks of algebras of strings on many sites
// (su(2^n) has 4^n - 1 dimensions) do not fit in 64 bits. Only what those formulas need.
class Count {
 public:
  Count() = default;
  explicit Count(std::uint64_t value);
  static Count power_of_two(std::uint64_t exponent);

  Count& operator+=(const Count& other);
  // Requires other <= *this.
  Count& operator-=(const Count& other);
  Count& operator*=(std::uint32_t factor);

  std::strong_ordering operator<=>(const Count& other) const noexcept;
  bool operator==(const Count& other) const noexcept = default;

  std::string decimal() const;

 private:
  void trim() noexcept;
  std::vector<std::uint32_t> limbs_;  // least significant first, no leading zero limbs
};

}  // namespace gorvu
