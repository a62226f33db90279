#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/complex.hpp"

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

// A fresh random key for every table, so that the layout of a table carries no meaning and
// crafted indices cannot force collisions.
std::uint64_t next_table_key();

std::uint64_t hash_index(std::uint64_t key, const IndexPair& index) noexcept;
std::uint64_t hash_index(std::uint64_t key, const IndexTriple& index) noexcept;

// Map with unique keys: entries in a dense array, in the order they were first inserted, found
// through an open-addressing index of positions that is built when first needed (tables that are
// only built and walked never pay for it).
template <typename Key, typename Value>
class IndexMap {
 public:
  using Entry = std::pair<Key, Value>;

  IndexMap() : hash_key_(next_table_key()) {}

  std::size_t size() const noexcept { return entries_.size(); }
  auto begin() const noexcept { return entries_.begin(); }
  auto end() const noexcept { return entries_.end(); }
  const Entry& operator[](std::size_t position) const noexcept { return entries_[position]; }

  void reserve(std::size_t count) { entries_.reserve(count); }

  const Value* find(const Key& key) const {
    if (entries_.empty()) return nullptr;
    ensure_index(entries_.size());
    const std::size_t slot = slot_of(key);
    return slots_[slot] == 0 ? nullptr : &entries_[slots_[slot] - 1].second;
  }

  // Inserts the entry, or replaces the value of the key already present.
  void insert_or_assign(const Key& key, const Value& value) {
    ensure_index(entries_.size() + 1);
    const std::size_t slot = slot_of(key);
    if (slots_[slot] != 0) {
      entries_[slots_[slot] - 1].second = value;
      return;
    }
    entries_.emplace_back(key, value);
    slots_[slot] = entries_.size();
    indexed_ = entries_.size();
  }

  // Appends an entry whose key the caller knows to be new; no lookup is made.
  void append_unique(const Key& key, const Value& value) { entries_.emplace_back(key, value); }

 private:
  // Makes the index cover every entry, with room for `count` entries at most half full.
  void ensure_index(std::size_t count) const {
    if (count * 2 > slots_.size()) {
      std::size_t capacity = 16;
      while (capacity < count * 4) capacity *= 2;
      slots_.assign(capacity, 0);
      indexed_ = 0;
    }
    for (; indexed_ < entries_.size(); ++indexed_) {
      slots_[slot_of(entries_[indexed_].first)] = indexed_ + 1;
    }
  }

  // The slot holding `key`, or the empty slot where it belongs.
  std::size_t slot_of(const Key& key) const noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash_index(hash_key_, key) & mask;
    while (slots_[slot] != 0 && !(entries_[slots_[slot] - 1].first == key)) {
      slot = (slot + 1) & mask;
    }
    return slot;
  }

  std::uint64_t hash_key_;
  std::vector<Entry> entries_;
  mutable std::vector<std::size_t> slots_;  // 0: empty; otherwise the entry's position plus one
  mutable std::size_t indexed_ = 0;         // entries_[0, indexed_) are in the index
};

using CommutationTable = IndexMap<IndexPair, CommutationEntry>;
using CoefficientTable = IndexMap<IndexTriple, Complex>;

}  // namespace gorvu
