#pragma once

#include <cstdint>

namespace gorvu {

// A bijective mix of the 64 bits of x in which every input bit moves about half of the output
// bits: the hash of the index maps and the fixed random weights of the sketches.
inline std::uint64_t mix_bits(std::uint64_t x) noexcept {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace gorvu
