#pragma once

#include <cstddef>
#include <vector>

namespace gorvu {

// Disjoint sets of 0 ... n - 1, joined pair by pair.
class DisjointSets {
 public:
  explicit DisjointSets(std::size_t n) : parent_(n) {
    for (std::size_t i = 0; i < n; ++i) parent_[i] = i;
  }

  void join(std::size_t a, std::size_t b) { parent_[find(a)] = find(b); }

  // The sets, each in ascending order, ordered by their smallest members.
  std::vector<std::vector<std::size_t>> groups() {
    const std::size_t n = parent_.size();
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> group_of(n, n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t top = find(i);
      if (group_of[top] == n) {
        group_of[top] = groups.size();
        groups.emplace_back();
      }
      groups[group_of[top]].push_back(i);
    }
    return groups;
  }

 private:
  std::size_t find(std::size_t p) {
    while (parent_[p] != p) p = parent_[p] = parent_[parent_[p]];
    return p;
  }

  std::vector<std::size_t> parent_;
};

}  // namespace gorvu
