/*
 * Makes a key for each table from a per-thread random base and a counter, and hashes index pairs
 * and triples under it.
 */
#include "core/index_map.hpp"

#include <random>

#include "core/mix_bits.hpp"

namespace gorvu {

std::uint64_t next_table_key() {
  thread_local const std::uint64_t thread_key = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  thread_local std::uint64_t counter = 0;
  return mix_bits(thread_key + ++counter);
}

std::uint64_t hash_index(std::uint64_t key, const IndexPair& index) noexcept {
  // Mixing j first keeps (1, 2) and (2, 1) from cancelling to the same input, as a plain xor
  // would.
  return mix_bits(key ^ index.i ^ mix_bits(index.j));
}

std::uint64_t hash_index(std::uint64_t key, const IndexTriple& index) noexcept {
  return mix_bits(key ^ index.i ^ mix_bits(index.j ^ mix_bits(index.k)));
}

}  // namespace gorvu
