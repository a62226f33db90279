#include <algorithm>
#include <vector>

#include "core/memory.hpp"
#include "tensors/tensors.hpp"

namespace gorvu {

namespace {

struct Entry {
  std::uint32_t i;
  std::uint32_t k;
  Complex value;
};

// The entries with every index below n, grouped by their middle index j and ordered by k within a
// group: a stable counting sort by k, then one by j.
class ByMiddleIndex {
 public:
  ByMiddleIndex(const TensorView& tensor, std::size_t n) : start_(n + 1, 0) {
    std::vector<std::size_t> by_k(n + 1, 0);
    std::vector<std::size_t> kept;
    for (std::size_t e = 0; e < tensor.size(); ++e) {
      const std::int64_t* key = tensor.indices.data() + 3 * e;
      if (static_cast<std::size_t>(std::max({key[0], key[1], key[2]})) >= n) continue;
      kept.push_back(e);
      ++by_k[static_cast<std::size_t>(key[2]) + 1];
      ++start_[static_cast<std::size_t>(key[1]) + 1];
    }
    for (std::size_t v = 0; v < n; ++v) {
      by_k[v + 1] += by_k[v];
      start_[v + 1] += start_[v];
    }
    std::vector<std::size_t> ordered(kept.size());
    for (std::size_t e : kept) ordered[by_k[tensor.indices[3 * e + 2]]++] = e;
    entries_.resize(kept.size());
    std::vector<std::size_t> next(start_.begin(), start_.end() - 1);
    for (std::size_t e : ordered) {
      const std::int64_t* key = tensor.indices.data() + 3 * e;
      entries_[next[key[1]]++] = {static_cast<std::uint32_t>(key[0]),
                                  static_cast<std::uint32_t>(key[2]), tensor.values[e]};
    }
  }

  // The entries (i, j, k) with the given j and k.
  std::span<const Entry> with(std::size_t j, std::uint32_t k) const {
    const Entry* first = entries_.data() + start_[j];
    const Entry* last = entries_.data() + start_[j + 1];
    const auto by_k = [](const Entry& entry, std::uint32_t value) { return entry.k < value; };
    const Entry* begin = std::lower_bound(first, last, k, by_k);
    const Entry* end = begin;
    while (end != last && end->k == k) ++end;
    return {begin, end};
  }

  std::span<const Entry> all(std::size_t j) const {
    return {entries_.data() + start_[j], start_[j + 1] - start_[j]};
  }

 private:
  std::vector<std::size_t> start_;
  std::vector<Entry> entries_;
};

}  // namespace

std::vector<Complex> killing_form(const TensorView& tensor, std::size_t n) {
  require_memory(n * n, sizeof(Complex));
  std::vector<Complex> form(n * n, Complex{0.0, 0.0});
  const ByMiddleIndex groups(tensor, n);
  // K[a][b] gathers t_acd t_bdc: for each entry (a, c, d), the entries (b, d, c)
  for (std::size_t c = 0; c < n; ++c) {
    for (const Entry& left : groups.all(c)) {
      for (const Entry& right : groups.with(left.k, static_cast<std::uint32_t>(c))) {
        Complex& k = form[std::size_t{left.i} * n + right.i];
        k = add(k, multiply(left.value, right.value));
      }
    }
  }
  return form;
}

}  // namespace gorvu
