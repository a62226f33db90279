#include "tensors/tensor_expansion.hpp"

#include <vector>

#include "core/failure.hpp"
#include "core/memory.hpp"
#include "expansion/pair_expansion.hpp"
#include "tables/d_coefficient.hpp"

namespace gorvu {

namespace {

// One expanded pair and its coefficient, before the entries are put in order.
struct Found {
  std::uint32_t i;
  std::uint32_t j;
  std::uint32_t k;
  Complex value;
};

// The coefficients of every pair (i <= j), and the (j, i) entry that each implies, in
// lexicographic order. Pairs arrive in order (i, then j), so row r receives the entries that
// (j, r) implies for every j < r before its own entries (r, j): one stable pass that places every
// entry in its row gives the order, and only the pairs themselves are held meanwhile.
class OrderedTensor {
 public:
  explicit OrderedTensor(std::size_t n) : row_count_(n + 1, 0) {}

  void add(std::size_t i, std::size_t j, std::uint64_t k, Complex value) {
    found_.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j),
                      static_cast<std::uint32_t>(k), value});
    ++row_count_[i + 1];
    if (i != j) ++row_count_[j + 1];
  }

  // `mirror(value)` is the value of (j, i, k) given that of (i, j, k).
  template <typename Mirror>
  CoefficientTensor take(Mirror mirror) {
    for (std::size_t r = 0; r + 1 < row_count_.size(); ++r) row_count_[r + 1] += row_count_[r];
    const std::size_t entries = row_count_.back();
    require_memory(entries, 3 * sizeof(std::int64_t) + sizeof(Complex));
    CoefficientTensor tensor{std::vector<std::int64_t>(3 * entries), std::vector<Complex>(entries)};
    std::vector<std::size_t>& next = row_count_;
    const auto place = [&](std::uint32_t i, std::uint32_t j, std::uint32_t k, Complex value) {
      const std::size_t e = next[i]++;
      tensor.indices[3 * e] = i;
      tensor.indices[3 * e + 1] = j;
      tensor.indices[3 * e + 2] = k;
      tensor.values[e] = value;
    };
    for (const Found& f : found_) {
      if (f.i != f.j) place(f.j, f.i, f.k, mirror(f.value));
      place(f.i, f.j, f.k, f.value);
    }
    found_ = {};
    return tensor;
  }

 private:
  std::vector<Found> found_;
  std::vector<std::size_t> row_count_;  // counts, then running positions
};

}  // namespace

CoefficientTensor tensor_of_pairs(std::size_t n, PairProduct kind,
                                  const std::function<void(const PairSink&)>& expand) {
  OrderedTensor tensor(n);
  const bool anti = kind == PairProduct::AntiCommutator;
  expand([&](std::size_t i, std::size_t j, std::span<const Coefficient> kept) {
    for (const Coefficient& c : kept) {
      tensor.add(i, j, c.index, anti ? d_coefficient(c.value) : c.value);
    }
  });
  if (kind == PairProduct::Commutator) {
    // [B_j, B_i] = -[B_i, B_j] exactly, and the expansion is linear
    return tensor.take([](Complex x) { return Complex{-x.real(), -x.imag()}; });
  }
  return tensor.take([](Complex x) { return x; });
}

RoutedTensor expand_to_tensor(const SparseBasis& basis, PairProduct kind, const Poll& poll) {
  Route taken = forced_route();
  CoefficientTensor tensor = tensor_of_pairs(basis.size(), kind, [&](const PairSink& sink) {
    if (basis.dimension() == 0 || basis.size() == 0) return;
    try {
      taken = expand_pair_products(basis, kind, poll, sink);
    } catch (const InternalFailure& failure) {
      reject_value(failure.what());  // a product that overflows: the basis is out of range
    }
  });
  return {std::move(tensor), taken};
}

}  // namespace gorvu
