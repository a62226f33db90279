#include "lie_algebra/tables.hpp"

#include <random>

namespace gorvu {

namespace {

std::uint64_t mix(std::uint64_t x) noexcept {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::uint64_t next_table_key() {
  thread_local const std::uint64_t thread_key = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  thread_local std::uint64_t counter = 0;
  return mix(thread_key + ++counter);
}

}  // namespace

IndexHash::IndexHash() : key_(next_table_key()) {}

std::size_t IndexHash::operator()(const IndexPair& key) const noexcept {
  return mix(mix(key_ ^ key.i) + key.j);
}

std::size_t IndexHash::operator()(const IndexTriple& key) const noexcept {
  return mix(mix(mix(key_ ^ key.i) + key.j) + key.k);
}

}  // namespace gorvu
