#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "common/complex.hpp"

namespace gorvu {

struct IndexPair {
  std::uint64_t i;
  std::uint64_t j;
  bool operator==(const IndexPair&) const = default;
};

struct IndexTriple {
  std::uint64_t i;
  std::uint64_t j;
  std::uint64_t k;
  bool operator==(const IndexTriple&) const = default;
};

struct CommutationEntry {
  std::uint64_t k;
  Complex f;
};

// Keyed hash: every table draws its own key, so iteration order carries no meaning and crafted
// indices cannot force collisions.
class IndexHash {
 public:
  IndexHash();
  std::size_t operator()(const IndexPair& key) const noexcept;
  std::size_t operator()(const IndexTriple& key) const noexcept;

 private:
  std::uint64_t key_;
};

using CommutationTable = std::unordered_map<IndexPair, CommutationEntry, IndexHash>;
using CoefficientTable = std::unordered_map<IndexTriple, Complex, IndexHash>;

}  // namespace gorvu
