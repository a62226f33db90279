#include "core/index_map.hpp"

#include <random>

namespace gorvu {

namespace {

std::uint64_t mix_bits(std::uint64_t x) noexcept {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

std::uint64_t next_table_key() {
  thread_local const std::uint64_t thread_key = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  thread_local std::uint64_t counter = 0;
  return mix_bits(thread_key + ++counter);
}

std::uint64_t hash_index(std::uint64_t key, const IndexPair& index) noexcept {
  return mix_bits(key ^ index.i ^ mix_bits(index.j));
}

std::uint64_t hash_index(std::uint64_t key, const IndexTriple& index) noexcept {
  return mix_bits(key ^ index.i ^ mix_bits(index.j ^ mix_bits(index.k)));
}

}  // namespace gorvu
