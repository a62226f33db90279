/*
 * Hashes stream and index into a number, keeping no state.
 */
#include "expansion/sketch.hpp"

#include "core/mix_bits.hpp"

namespace gorvu {

double random_unit(std::uint64_t stream, std::uint64_t index) {
  const std::uint64_t bits = mix_bits(mix_bits(stream) ^ index);
  // The top 53 bits convert exactly, giving [0, 2) before the subtraction.
  return static_cast<double>(bits >> 11) * 0x1p-52 - 1.0;
}

}  // namespace gorvu
