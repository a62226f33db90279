#include <algorithm>
#include <vector>

#include "core/memory.hpp"
#include "tensors/tensors.hpp"

namespace gorvu {

namespace {

struct Entry {
  Entry() {}  // left unset: every entry is written once, in its place
  Entry(std::uint32_t i, std::uint32_t j, Complex z)
      : first(i), other(j), real(z.real()), imag(z.imag()) {}
  Complex value() const { return {real, imag}; }

  std::uint32_t first;  // i
  std::uint32_t other;  // whichever of j and k the group is not keyed by
  double real;
  double imag;
};

// The entries (i, j, k) with every index below n, grouped by j (axis 1) or by k (axis 2) with one
// counting sort that reads the tensor in order.
class Grouped {
 public:
  Grouped(const TensorView& tensor, std::size_t n, int axis) : start_(n + 2, 0) {
    const int other = 3 - axis;
    const auto inside = [&](const std::int64_t* key) {
      return std::size_t(key[0]) < n && std::size_t(key[1]) < n && std::size_t(key[2]) < n;
    };
    for (std::size_t e = 0; e < tensor.size(); ++e) {
      const std::int64_t* key = tensor.indices.data() + 3 * e;
      if (inside(key)) ++start_[static_cast<std::size_t>(key[axis]) + 2];
    }
    for (std::size_t v = 0; v < n; ++v) start_[v + 2] += start_[v + 1];
    entries_.resize(start_[n + 1]);
    for (std::size_t e = 0; e < tensor.size(); ++e) {
      const std::int64_t* key = tensor.indices.data() + 3 * e;
      if (!inside(key)) continue;
      entries_[start_[static_cast<std::size_t>(key[axis]) + 1]++] =
          Entry(static_cast<std::uint32_t>(key[0]), static_cast<std::uint32_t>(key[other]),
                tensor.values[e]);
    }
  }

  // After construction start_[v] is the first entry of group v.
  std::span<const Entry> group(std::size_t key) const {
    return {entries_.data() + start_[key], start_[key + 1] - start_[key]};
  }

 private:
  std::vector<std::size_t> start_;
  std::vector<Entry> entries_;
};

}  // namespace

std::vector<Complex> killing_form(const TensorView& tensor, std::size_t n, const Poll& poll) {
  require_memory({n, n}, sizeof(Complex));
  std::vector<Complex> form = zeros<Complex>(n * n, poll);
  // K[a][b] gathers t_acd t_bdc. For each c, the entries (b, d, c) are chained by d, and each
  // entry (a, c, d) walks the chain of its d.
  const Grouped by_middle(tensor, n, 1);
  const Grouped by_last(tensor, n, 2);
  constexpr std::uint32_t kEnd = UINT32_MAX;
  std::vector<std::uint32_t> head(n, kEnd);
  std::vector<std::uint32_t> next;
  PollEvery pace(poll);
  for (std::size_t c = 0; c < n; ++c) {
    pace.step();
    const std::span<const Entry> right = by_last.group(c);
    next.resize(right.size());
    for (std::size_t q = right.size(); q-- > 0;) {
      next[q] = head[right[q].other];
      head[right[q].other] = static_cast<std::uint32_t>(q);
    }
    for (const Entry& left : by_middle.group(c)) {
      Complex* row = form.data() + std::size_t{left.first} * n;
      for (std::uint32_t q = head[left.other]; q != kEnd; q = next[q]) {
        row[right[q].first] = add(row[right[q].first], multiply(left.value(), right[q].value()));
        pace.step();
      }
      pace.step();
    }
    for (const Entry& entry : right) head[entry.other] = kEnd;
  }
  return form;
}

}  // namespace gorvu
