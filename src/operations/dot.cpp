#include <algorithm>
#include <array>
#include <tuple>
#include <vector>

#include "operations/coefficient_walk.hpp"
#include "operations/operations.hpp"

namespace gorvu {

namespace {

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

// A table entry filed under its set of indices.
struct Member {
  std::uint32_t i;  // the entry's indices in increasing order
  std::uint32_t j;
  std::uint32_t k;
  std::uint32_t entry;
  std::uint8_t arrangement;  // which arrangement of (i, j, k) the entry's key is
  bool same_set(const Member& other) const { return i == other.i && j == other.j && k == other.k; }
};

// The entries whose indices are all below `bound`, filed under their sets.
std::vector<Member> members_of(const CoefficientTable& table, std::uint64_t bound) {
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
  return members;
}

// Orders the members by set, keeping table order within a set.
void order_by_set(std::vector<Member>& members, std::uint64_t bound) {
  const auto by_set = [](const Member& x, const Member& y) {
    return std::tie(x.i, x.j, x.k) < std::tie(y.i, y.j, y.k);
  };
  std::vector<Member> scratch;
  std::uint64_t leading_pairs = 0;
  if (checked_multiply(bound, bound, leading_pairs) && leading_pairs <= 4 * members.size() + 1024) {
    // one pass by the two smallest indices; the runs it leaves are short
    counting_sort(
        members, scratch, [bound](const Member& m) { return std::uint64_t{m.i} * bound + m.j; },
        leading_pairs);
    for (std::size_t first = 0; first < members.size();) {
      std::size_t last = first + 1;
      while (last < members.size() && members[last].i == members[first].i &&
             members[last].j == members[first].j) {
        ++last;
      }
      std::stable_sort(members.begin() + first, members.begin() + last, by_set);
      first = last;
    }
  } else if (bound <= 4 * members.size() + 1024) {
    counting_sort(members, scratch, [](const Member& m) { return m.k; }, bound);
    counting_sort(members, scratch, [](const Member& m) { return m.j; }, bound);
    counting_sort(members, scratch, [](const Member& m) { return m.i; }, bound);
  } else {
    std::stable_sort(members.begin(), members.end(), by_set);
  }
}

// The triples that the members of one set answer: each arrangement of the set that is a triple
// with i < count_a, j < count_b and k < n, served by its first arrangement present in the table.
void serve_set(std::span<const Member> set_members, std::uint64_t count_a, std::uint64_t count_b,
               std::uint64_t n, std::vector<ServedTriple>& served) {
  const Member& set = set_members.front();
  const std::array<IndexTriple, 6> triples = arrangements(set.i, set.j, set.k);
  // with repeated indices several arrangements are the same triple: number each by its first
  std::array<std::uint8_t, 6> canonical{};
  for (std::size_t q = 0; q < 6; ++q) {
    canonical[q] = static_cast<std::uint8_t>(std::find(triples.begin(), triples.end(), triples[q]) -
                                             triples.begin());
  }
  std::array<std::uint32_t, 6> entry_of{};
  unsigned present = 0;
  for (const Member& member : set_members) {
    present |= 1u << member.arrangement;
    entry_of[member.arrangement] = member.entry;
  }
  const auto& compose = arrangement_composition();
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
}

// The triples (i, j, k) with k < n that the table serves, ordered by (i, j). Only arrangements of a
// table entry can find anything, so the entries are grouped by their set of indices and each group
// answers the triples of its set. Coefficient counts and the table size must fit 32 bits.
std::vector<ServedTriple> served_triples(const CoefficientTable& table, std::uint64_t count_a,
                                         std::uint64_t count_b, std::uint64_t n) {
  const std::uint64_t bound = std::max({count_a, count_b, n});
  std::vector<Member> members = members_of(table, bound);
  order_by_set(members, bound);
  std::vector<ServedTriple> served;
  served.reserve(members.size());
  for (std::size_t first = 0; first < members.size();) {
    std::size_t last = first + 1;
    while (last < members.size() && members[last].same_set(members[first])) ++last;
    serve_set(std::span<const Member>(members.data() + first, last - first), count_a, count_b, n,
              served);
    first = last;
  }
  members = {};
  order_by_pair(
      served, [](const ServedTriple& s) { return s.i; }, count_a,
      [](const ServedTriple& s) { return s.j; }, count_b);
  return served;
}

}  // namespace

ComplexMatrix dot(const ComplexMatrix& l_a, const ComplexMatrix& l_b, const CoefficientTable& f_ijk,
                  const Poll& poll) {
  const std::size_t n = l_a.rows();
  PollEvery pace(poll);
  ComplexMatrix result(l_a.rows(), l_a.cols());
  std::uint64_t pairs = 0;
  std::uint64_t triples = 0;
  // every triple looked up in the table: cheaper than walking the table when the triples are no
  // more than its entries, and the way for sizes beyond the walk's 32-bit indices
  const bool lookup_per_triple =
      !(checked_multiply(l_a.size(), l_b.size(), pairs) && checked_multiply(pairs, n, triples) &&
        triples > f_ijk.size() && l_a.size() <= UINT32_MAX && l_b.size() <= UINT32_MAX &&
        f_ijk.size() <= UINT32_MAX);
  if (lookup_per_triple) {
    for_each_coefficient(l_a, [&](std::uint64_t i, Complex a) {
      for_each_coefficient(l_b, [&](std::uint64_t j, Complex b) {
        for (std::uint64_t k = 0; k < n; ++k) {
          pace.step(6);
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
    pace.step();
    const Complex value = f_ijk[t.entry].second;
    result(t.k, 0) = add(result(t.k, 0), multiply(multiply(value, a[t.i]), b[t.j]));
  }
  return result;
}

}  // namespace gorvu
