/*
 * Arithmetic on limbs in base 2^32, with 64-bit intermediates that hold the carry or borrow. Zero
 * is the empty vector. The arithmetic operators end in trim because comparison relies on the limb
 * count and equality compares the vectors themselves.
 */
#include "classify/count.hpp"

#include <algorithm>

#include "core/failure.hpp"

namespace gorvu {

Count::Count(std::uint64_t value) {
  limbs_ = {static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32)};
  trim();
}

Count Count::power_of_two(std::uint64_t exponent) {
  Count count;
  // Exponent 35 gives two limbs with 1 << 3 on top, which is 8 * 2^32. The top limb is never zero,
  // so no trim is needed.
  count.limbs_.assign(exponent / 32 + 1, 0);
  count.limbs_.back() = std::uint32_t{1} << (exponent % 32);
  return count;
}

Count& Count::operator+=(const Count& other) {
  // One limb beyond the longer operand takes the last carry.
  limbs_.resize(std::max(limbs_.size(), other.limbs_.size()) + 1, 0);
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < limbs_.size(); ++i) {
    const std::uint64_t sum =
        std::uint64_t{limbs_[i]} + (i < other.limbs_.size() ? other.limbs_[i] : 0) + carry;
    limbs_[i] = static_cast<std::uint32_t>(sum);
    carry = sum >> 32;
  }
  trim();
  return *this;
}

Count& Count::operator-=(const Count& other) {
  // Checked before a limb changes; it also ensures that no borrow is left after the top limb.
  if (*this < other) fail("a count would become negative");
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < limbs_.size(); ++i) {
    std::int64_t difference = std::int64_t{limbs_[i]} - borrow -
                              (i < other.limbs_.size() ? std::int64_t{other.limbs_[i]} : 0);
    borrow = difference < 0 ? 1 : 0;
    // For 2^32 - 1, the low limb 0 - 1 becomes 4294967295 and borrows the high limb's 1, which
    // trim then drops.
    if (difference < 0) difference += std::int64_t{1} << 32;
    limbs_[i] = static_cast<std::uint32_t>(difference);
  }
  trim();
  return *this;
}

Count& Count::operator*=(std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : limbs_) {
    // At most (2^32 - 1) * 2^32, so the sum cannot overflow.
    const std::uint64_t product = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  // A factor of zero leaves only zero limbs, which must become the empty vector.
  trim();
  return *this;
}

std::strong_ordering Count::operator<=>(const Count& other) const noexcept {
  if (limbs_.size() != other.limbs_.size()) return limbs_.size() <=> other.limbs_.size();
  for (std::size_t i = limbs_.size(); i-- > 0;) {
    if (limbs_[i] != other.limbs_[i]) return limbs_[i] <=> other.limbs_[i];
  }
  return std::strong_ordering::equal;
}

std::string Count::decimal() const {
  if (limbs_.empty()) return "0";
  std::vector<std::uint32_t> rest = limbs_;
  std::string digits;
  // nine digits at a time, least significant first
  while (!rest.empty()) {
    std::uint64_t remainder = 0;
    for (std::size_t i = rest.size(); i-- > 0;) {
      const std::uint64_t value = (remainder << 32) | rest[i];
      // The remainder is below 10^9, so the quotient fits in 32 bits.
      rest[i] = static_cast<std::uint32_t>(value / 1000000000u);
      remainder = value % 1000000000u;
    }
    while (!rest.empty() && rest.back() == 0) rest.pop_back();
    // Zeros pad each group to nine digits: 1000000005 gives 5 and eight zeros, then 1 and eight
    // zeros. The padding of the last group is stripped before the reversal.
    for (int k = 0; k < 9; ++k) {
      digits.push_back(static_cast<char>('0' + remainder % 10));
      remainder /= 10;
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::reverse(digits.begin(), digits.end());
  return digits;
}

void Count::trim() noexcept {
  while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
}

}  // namespace gorvu
