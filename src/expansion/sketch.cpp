#include "expansion/sketch.hpp"

namespace gorvu {

namespace {

std::uint64_t mix_bits(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

double random_unit(std::uint64_t stream, std::uint64_t index) {
  const std::uint64_t bits = mix_bits(mix_bits(stream) ^ index);
  return static_cast<double>(bits >> 11) * 0x1p-52 - 1.0;
}

}  // namespace gorvu
