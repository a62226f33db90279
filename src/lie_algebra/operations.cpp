#include "lie_algebra/operations.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "lie_algebra/matrix_ops.hpp"

namespace gorvu {

namespace {

constexpr double kNegligibleModulus = 1e-8;

// Calls visit(index, value) for every entry in row-major order of logical position.
template <typename Visit>
void for_each_coefficient(const ComplexMatrix& coefficients, Visit visit) {
  std::uint64_t index = 0;
  for (std::size_t r = 0; r < coefficients.rows(); ++r) {
    for (std::size_t c = 0; c < coefficients.cols(); ++c) visit(index++, coefficients(r, c));
  }
}

// hypot(re, im) > threshold, calling hypot only where its rounding can decide: the modulus is at
// least the larger part and at most sqrt(2) times it; an infinite part makes it infinite even
// beside a NaN, and a NaN otherwise makes it NaN, which never passes.
bool modulus_exceeds(Complex z, double threshold) {
  const double x = std::abs(z.real());
  const double y = std::abs(z.imag());
  if (std::isinf(x) || std::isinf(y)) return true;
  if (std::isnan(x) || std::isnan(y)) return false;
  const double larger = std::max(x, y);
  if (larger > threshold) return true;
  if (larger <= threshold * 0.5) return false;
  return std::hypot(x, y) > threshold;
}

// The coefficients in row-major order of their logical position, as one contiguous run: the
// matrix's own storage when it is row-major, a copy otherwise.
class RowMajorCoefficients {
 public:
  explicit RowMajorCoefficients(const ComplexMatrix& coefficients) {
    if (coefficients.is_row_major()) {
      values_ = coefficients.data();
      return;
    }
    copy_.reserve(coefficients.size());
    for_each_coefficient(coefficients,
                         [&](std::uint64_t, Complex value) { copy_.push_back(value); });
    values_ = copy_.data();
  }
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
// looking every pair up.
template <typename Table, typename Visit>
void for_each_pair_in_table(const ComplexMatrix& l_a, const ComplexMatrix& l_b, const Table& table,
                            Visit visit) {
  const std::uint64_t count_a = l_a.size();
  const std::uint64_t count_b = l_b.size();
  std::uint64_t pairs = 0;
  if (checked_multiply(count_a, count_b, pairs) && pairs <= table.size()) {
    for_each_coefficient(l_a, [&](std::uint64_t i, Complex a) {
      for_each_coefficient(l_b, [&](std::uint64_t j, Complex b) {
        const auto* found = table.find(IndexPair{i, j});
        if (found != nullptr) visit(i, j, a, b, *found);
      });
    });
    return;
  }
  std::vector<std::size_t> reached;
  for (std::size_t e = 0; e < table.size(); ++e) {
    if (table[e].first.i < count_a && table[e].first.j < count_b) reached.push_back(e);
  }
  order_by_pair(
      reached, [&](std::size_t e) { return table[e].first.i; }, count_a,
      [&](std::size_t e) { return table[e].first.j; }, count_b);
  const RowMajorCoefficients a(l_a);
  const RowMajorCoefficients b(l_b);
  for (std::size_t e : reached) {
    const auto& [key, entry] = table[e];
    visit(key.i, key.j, a[key.i], b[key.j], entry);
  }
}

// The six arrangements of (i, j, k) in the order they are tried.
std::array<IndexTriple, 6> arrangements(std::uint64_t i, std::uint64_t j, std::uint64_t k) {
  return {{{i, j, k}, {i, k, j}, {j, i, k}, {j, k, i}, {k, i, j}, {k, j, i}}};
}

const Complex* first_arrangement(const CoefficientTable& table, std::uint64_t i, std::uint64_t j,
                                 std::uint64_t k) {
  for (const IndexTriple& candidate : arrangements(i, j, k)) {
    const Complex* found = table.find(candidate);
    if (found != nullptr) return found;
  }
  return nullptr;
}

// compose[c][r]: arrangement r of the c-th arrangement of three indices is their compose[c][r]-th
// arrangement.
const std::array<std::array<std::uint8_t, 6>, 6>& arrangement_composition() {
  static const auto composition = [] {
    std::array<std::array<std::uint8_t, 6>, 6> result{};
    const std::array<IndexTriple, 6> base = arrangements(0, 1, 2);
    for (std::size_t c = 0; c < 6; ++c) {
      const std::array<IndexTriple, 6> again = arrangements(base[c].i, base[c].j, base[c].k);
      for (std::size_t r = 0; r < 6; ++r) {
        result[c][r] =
            static_cast<std::uint8_t>(std::find(base.begin(), base.end(), again[r]) - base.begin());
      }
    }
    return result;
  }();
  return composition;
}

IndexTriple sorted(IndexTriple t) {
  if (t.i > t.j) std::swap(t.i, t.j);
  if (t.j > t.k) std::swap(t.j, t.k);
  if (t.i > t.j) std::swap(t.i, t.j);
  return t;
}

// A triple (i, j, k) and the table entry that answers it: its first present arrangement.
struct ServedTriple {
  std::uint32_t i;
  std::uint32_t j;
  std::uint32_t k;
  std::uint32_t entry;
};

// The triples (i, j, k) with k < n that the table serves, ordered by (i, j). Only arrangements of a
// table entry can find anything, so the entries are grouped by their set of indices and each group
// answers the triples of its set. Coefficient counts and the table size must fit 32 bits.
std::vector<ServedTriple> served_triples(const CoefficientTable& table, std::uint64_t count_a,
                                         std::uint64_t count_b, std::uint64_t n) {
  const std::uint64_t bound = std::max({count_a, count_b, n});
  struct Member {
    std::uint32_t i;  // the entry's indices in increasing order
    std::uint32_t j;
    std::uint32_t k;
    std::uint32_t entry;
    std::uint8_t arrangement;  // which arrangement of (i, j, k) the entry's key is
    bool same_set(const Member& other) const {
      return i == other.i && j == other.j && k == other.k;
    }
  };
  std::vector<Member> members;
  members.reserve(table.size());
  for (std::size_t e = 0; e < table.size(); ++e) {
    const IndexTriple& key = table[e].first;
    const IndexTriple set = sorted(key);
    if (set.k >= bound) continue;
    // the first arrangement of (i, j, k) equal to the key, in the order of arrangements()
    const int position = key.i == set.i   ? (key.j == set.j ? 0 : 1)
                         : key.i == set.j ? (key.j == set.i ? 2 : 3)
                                          : (key.j == set.i ? 4 : 5);
    members.push_back({static_cast<std::uint32_t>(set.i), static_cast<std::uint32_t>(set.j),
                       static_cast<std::uint32_t>(set.k), static_cast<std::uint32_t>(e),
                       static_cast<std::uint8_t>(position)});
  }
  const auto by_set = [](const Member& x, const Member& y) {
    return std::tie(x.i, x.j, x.k) < std::tie(y.i, y.j, y.k);
  };
  std::uint64_t leading_pairs = 0;
  if (checked_multiply(bound, bound, leading_pairs) && leading_pairs <= 4 * members.size() + 1024) {
    // one pass by the two smallest indices; the runs it leaves are short
    std::vector<Member> scratch;
    counting_sort(
        members, scratch, [bound](const Member& m) { return std::uint64_t{m.i} * bound + m.j; },
        leading_pairs);
    for (std::size_t first = 0; first < members.size();) {
      std::size_t last = first + 1;
      while (last < members.size() && members[last].i == members[first].i &&
             members[last].j == members[first].j) {
        ++last;
      }
      std::sort(members.begin() + first, members.begin() + last, by_set);
      first = last;
    }
  } else if (bound <= 4 * members.size() + 1024) {
    std::vector<Member> scratch;
    counting_sort(members, scratch, [](const Member& m) { return m.k; }, bound);
    counting_sort(members, scratch, [](const Member& m) { return m.j; }, bound);
    counting_sort(members, scratch, [](const Member& m) { return m.i; }, bound);
  } else {
    std::sort(members.begin(), members.end(), by_set);
  }

  const auto& compose = arrangement_composition();
  std::vector<ServedTriple> served;
  served.reserve(members.size());
  for (std::size_t first = 0; first < members.size();) {
    const Member& set = members[first];
    const std::array<IndexTriple, 6> triples = arrangements(set.i, set.j, set.k);
    // with repeated indices several arrangements are the same triple: number each by its first
    std::array<std::uint8_t, 6> canonical{};
    for (std::size_t q = 0; q < 6; ++q) {
      canonical[q] = static_cast<std::uint8_t>(
          std::find(triples.begin(), triples.end(), triples[q]) - triples.begin());
    }
    std::array<std::uint32_t, 6> entry_of{};
    unsigned present = 0;
    std::size_t last = first;
    for (; last < members.size() && members[last].same_set(set); ++last) {
      present |= 1u << members[last].arrangement;
      entry_of[members[last].arrangement] = members[last].entry;
    }
    for (std::size_t c = 0; c < 6; ++c) {
      const IndexTriple& t = triples[c];
      if (canonical[c] != c || t.i >= count_a || t.j >= count_b || t.k >= n) continue;
      for (std::size_t r = 0; r < 6; ++r) {
        const std::uint8_t p = canonical[compose[c][r]];
        if (present & (1u << p)) {
          served.push_back({static_cast<std::uint32_t>(t.i), static_cast<std::uint32_t>(t.j),
                            static_cast<std::uint32_t>(t.k), entry_of[p]});
          break;
        }
      }
    }
    first = last;
  }
  members = {};
  order_by_pair(
      served, [](const ServedTriple& s) { return s.i; }, count_a,
      [](const ServedTriple& s) { return s.j; }, count_b);
  return served;
}

// Positions of the non-zero entries of each basis matrix, found on first use.
class NonZeroPositions {
 public:
  explicit NonZeroPositions(const Basis& basis) : basis_(basis), positions_(basis.size()) {}

  const std::vector<std::size_t>& of(std::size_t k) {
    if (!positions_[k]) {
      std::vector<std::size_t> found;
      const auto values = basis_[k].values();
      for (std::size_t p = 0; p < values.size(); ++p) {
        if (values[p] != Complex{0.0, 0.0}) found.push_back(p);
      }
      positions_[k] = std::move(found);
    }
    return *positions_[k];
  }

 private:
  const Basis& basis_;
  std::vector<std::optional<std::vector<std::size_t>>> positions_;
};

}  // namespace

ComplexMatrix su_commutator(const ComplexMatrix& l_a, const ComplexMatrix& l_b,
                            const CommutationTable& f_ijk, const Basis& basis) {
  if (basis.empty()) fail(index_out_of_bounds_message(0, 0));
  const std::size_t n = basis[0].rows();
  ComplexMatrix result(n, n);
  NonZeroPositions nonzero(basis);
  for_each_pair_in_table(
      l_a, l_b, f_ijk,
      [&](std::uint64_t i, std::uint64_t j, Complex a, Complex b, const CommutationEntry& entry) {
        const Complex factor = multiply(multiply(a, b), entry.f);
        if (!modulus_exceeds(factor, kNegligibleModulus)) return;
        if (entry.k >= basis.size()) {
          fail(absent_value_message("the table maps (" + std::to_string(i) + ", " +
                                    std::to_string(j) + ") to basis index " +
                                    std::to_string(entry.k) + " but the basis has " +
                                    std::to_string(basis.size()) + " matrices"));
        }
        const ComplexMatrix& term = basis[entry.k];
        require_broadcastable(term.rows(), term.cols(), n, n);
        // The sum starts at +0 and so can never become -0: adding the +-0 that a zero entry
        // times a finite factor gives changes no bit, and those terms are left out.
        if (term.rows() == n && term.cols() == n && term.is_row_major() && is_finite(factor)) {
          for (std::size_t p : nonzero.of(entry.k)) {
            result.data()[p] = add(result.data()[p], multiply(term.data()[p], factor));
          }
          return;
        }
        const bool stretch_rows = term.rows() != n;
        const bool stretch_cols = term.cols() != n;
        for (std::size_t r = 0; r < n; ++r) {
          for (std::size_t c = 0; c < n; ++c) {
            const Complex scaled =
                multiply(term(stretch_rows ? 0 : r, stretch_cols ? 0 : c), factor);
            result(r, c) = add(result(r, c), scaled);
          }
        }
      });
  return result;
}

ComplexMatrix cross(const ComplexMatrix& l_a, const ComplexMatrix& l_b,
                    const CommutationTable& f_ijk) {
  const std::size_t n = l_a.rows();
  ComplexMatrix result(l_a.rows(), l_a.cols());
  for_each_pair_in_table(
      l_a, l_b, f_ijk,
      [&](std::uint64_t, std::uint64_t, Complex a, Complex b, const CommutationEntry& entry) {
        if (entry.k >= n) return;
        result(entry.k, 0) = add(result(entry.k, 0), multiply(multiply(entry.f, a), b));
      });
  return result;
}

ComplexMatrix dot(const ComplexMatrix& l_a, const ComplexMatrix& l_b,
                  const CoefficientTable& f_ijk) {
  const std::size_t n = l_a.rows();
  ComplexMatrix result(l_a.rows(), l_a.cols());
  std::uint64_t pairs = 0;
  std::uint64_t triples = 0;
  const bool few_triples =
      !(checked_multiply(l_a.size(), l_b.size(), pairs) && checked_multiply(pairs, n, triples) &&
        triples > f_ijk.size() && l_a.size() <= UINT32_MAX && l_b.size() <= UINT32_MAX);
  if (few_triples) {
    for_each_coefficient(l_a, [&](std::uint64_t i, Complex a) {
      for_each_coefficient(l_b, [&](std::uint64_t j, Complex b) {
        for (std::uint64_t k = 0; k < n; ++k) {
          const Complex* t = first_arrangement(f_ijk, i, j, k);
          if (t != nullptr) result(k, 0) = add(result(k, 0), multiply(multiply(*t, a), b));
        }
      });
    });
    return result;
  }
  const RowMajorCoefficients a(l_a);
  const RowMajorCoefficients b(l_b);
  for (const ServedTriple& t : served_triples(f_ijk, l_a.size(), l_b.size(), n)) {
    const Complex value = f_ijk[t.entry].second;
    const Complex term = multiply(multiply(value, a[t.i]), b[t.j]);
    result(t.k, 0) = add(result(t.k, 0), term);
  }
  return result;
}

}  // namespace gorvu
