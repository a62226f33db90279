#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/index_map.hpp"
#include "core/matrix.hpp"
#include "core/poll.hpp"

namespace gorvu {

// Calls visit(index, value) for every entry in row-major order of logical position.
template <typename Visit>
void for_each_coefficient(const ComplexMatrix& coefficients, Visit visit) {
  std::uint64_t index = 0;
  for (std::size_t r = 0; r < coefficients.rows(); ++r) {
    for (std::size_t c = 0; c < coefficients.cols(); ++c) visit(index++, coefficients(r, c));
  }
}

// The coefficients in row-major order of their logical position, as one contiguous run: the
// matrix's own storage when it is row-major, a copy otherwise.
class RowMajorCoefficients {
 public:
  explicit RowMajorCoefficients(const ComplexMatrix& coefficients);
  RowMajorCoefficients(const RowMajorCoefficients&) = delete;  // values_ may point into copy_
  RowMajorCoefficients& operator=(const RowMajorCoefficients&) = delete;

  Complex operator[](std::uint64_t index) const { return values_[index]; }

 private:
  std::vector<Complex> copy_;
  const Complex* values_ = nullptr;
};

// Stable counting sort of `items` by key(item) < range.
template <typename Item, typename Key>
void counting_sort(std::vector<Item>& items, std::vector<Item>& scratch, Key key,
                   std::uint64_t range) {
  std::vector<std::size_t> start(range + 1, 0);
  for (const auto& item : items) ++start[key(item) + 1];
  for (std::uint64_t v = 0; v < range; ++v) start[v + 1] += start[v];
  scratch.resize(items.size());
  for (const auto& item : items) scratch[start[key(item)]++] = item;
  items.swap(scratch);
}

// Orders items by (first(item), second(item)), keeping the order of equal keys: counting passes
// when the key ranges are small against the list, a comparison sort otherwise. The items are
// small handles (positions in a table), so that ordering moves little memory.
template <typename Item, typename First, typename Second>
void order_by_pair(std::vector<Item>& items, First first, std::uint64_t first_range, Second second,
                   std::uint64_t second_range) {
  const std::uint64_t budget = 4 * items.size() + 1024;
  if (first_range > budget || second_range > budget) {
    std::stable_sort(items.begin(), items.end(), [&](const Item& x, const Item& y) {
      const auto fx = first(x);
      const auto fy = first(y);
      return fx != fy ? fx < fy : second(x) < second(y);
    });
    return;
  }
  std::vector<Item> scratch;
  std::uint64_t pairs = 0;
  if (checked_multiply(first_range, second_range, pairs) && pairs <= budget) {
    counting_sort(
        items, scratch, [&](const Item& item) { return first(item) * second_range + second(item); },
        pairs);
    return;
  }
  counting_sort(items, scratch, second, second_range);
  counting_sort(items, scratch, first, first_range);
}

// Calls visit(i, j, a_i, b_j, entry) for every pair (i, j) that the table holds, in the order
// (i ascending, then j ascending). A table smaller than the set of pairs is walked instead of
// looking every pair up. Every pair looked at counts one step of `pace`; visit counts its own work.
template <typename Visit>
void for_each_pair_in_table(const ComplexMatrix& l_a, const ComplexMatrix& l_b,
                            const CommutationTable& table, PollEvery& pace, Visit visit) {
  const std::uint64_t count_a = l_a.size();
  const std::uint64_t count_b = l_b.size();
  std::uint64_t pairs = 0;
  if (checked_multiply(count_a, count_b, pairs) && pairs <= table.size()) {
    for_each_coefficient(l_a, [&](std::uint64_t i, Complex a) {
      for_each_coefficient(l_b, [&](std::uint64_t j, Complex b) {
        pace.step();
        const CommutationEntry* found = table.find(IndexPair{i, j});
        if (found != nullptr) visit(i, j, a, b, *found);
      });
    });
    return;
  }
  std::vector<std::size_t> reached;
  for (std::size_t e = 0; e < table.size(); ++e) {
    pace.step();
    if (table[e].first.i < count_a && table[e].first.j < count_b) reached.push_back(e);
  }
  order_by_pair(
      reached, [&](std::size_t e) { return table[e].first.i; }, count_a,
      [&](std::size_t e) { return table[e].first.j; }, count_b);
  const RowMajorCoefficients a(l_a);
  const RowMajorCoefficients b(l_b);
  for (std::size_t e : reached) {
    pace.step();
    const auto& [key, entry] = table[e];
    visit(key.i, key.j, a[key.i], b[key.j], entry);
  }
}

}  // namespace gorvu
