#include "lie_algebra/operations.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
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

Complex coefficient_at(const ComplexMatrix& coefficients, std::uint64_t index) {
  return coefficients(index / coefficients.cols(), index % coefficients.cols());
}

template <typename Entry>
struct Contribution {
  std::uint64_t i;
  std::uint64_t j;
  Entry entry;
};

// Calls visit(i, j, a_i, b_j, entry) for every pair (i, j) that the table holds, in the order
// (i ascending, then j ascending). A table smaller than the set of pairs is walked and sorted
// instead of looking every pair up.
template <typename Table, typename Visit>
void for_each_pair_in_table(const ComplexMatrix& l_a, const ComplexMatrix& l_b, const Table& table,
                            Visit visit) {
  const std::uint64_t count_a = l_a.size();
  const std::uint64_t count_b = l_b.size();
  std::uint64_t pairs = 0;
  if (checked_multiply(count_a, count_b, pairs) && pairs <= table.size()) {
    for_each_coefficient(l_a, [&](std::uint64_t i, Complex a) {
      for_each_coefficient(l_b, [&](std::uint64_t j, Complex b) {
        const auto found = table.find(IndexPair{i, j});
        if (found != table.end()) visit(i, j, a, b, found->second);
      });
    });
    return;
  }
  std::vector<Contribution<typename Table::mapped_type>> reached;
  for (const auto& [key, entry] : table) {
    if (key.i < count_a && key.j < count_b) reached.push_back({key.i, key.j, entry});
  }
  std::sort(reached.begin(), reached.end(),
            [](const auto& x, const auto& y) { return x.i != y.i ? x.i < y.i : x.j < y.j; });
  for (const auto& c : reached) {
    visit(c.i, c.j, coefficient_at(l_a, c.i), coefficient_at(l_b, c.j), c.entry);
  }
}

// The six arrangements of (i, j, k) in the order they are tried.
std::array<IndexTriple, 6> arrangements(std::uint64_t i, std::uint64_t j, std::uint64_t k) {
  return {{{i, j, k}, {i, k, j}, {j, i, k}, {j, k, i}, {k, i, j}, {k, j, i}}};
}

const Complex* first_arrangement(const CoefficientTable& table, std::uint64_t i, std::uint64_t j,
                                 std::uint64_t k, IndexTriple* key = nullptr) {
  for (const IndexTriple& candidate : arrangements(i, j, k)) {
    const auto found = table.find(candidate);
    if (found == table.end()) continue;
    if (key != nullptr) *key = candidate;
    return &found->second;
  }
  return nullptr;
}

// The triples (i, j, k) with k < n that some entry serves, each with the value of its first
// present arrangement, sorted by (i, j, k). Each entry can serve only the arrangements of its own
// indices, so walking the table replaces six lookups for every triple, most of them absent.
std::vector<Contribution<std::pair<std::uint64_t, Complex>>> served_triples(
    const CoefficientTable& table, std::uint64_t count_a, std::uint64_t count_b, std::uint64_t n) {
  std::vector<Contribution<std::pair<std::uint64_t, Complex>>> served;
  for (const auto& [key, value] : table) {
    std::array<IndexTriple, 6> candidates = arrangements(key.i, key.j, key.k);
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      const IndexTriple& t = candidates[c];
      if (t.i >= count_a || t.j >= count_b || t.k >= n) continue;
      if (std::find(candidates.begin(), candidates.begin() + c, t) != candidates.begin() + c) {
        continue;  // repeated indices repeat arrangements
      }
      IndexTriple winner{};
      first_arrangement(table, t.i, t.j, t.k, &winner);
      if (winner == key) served.push_back({t.i, t.j, {t.k, value}});
    }
  }
  std::sort(served.begin(), served.end(), [](const auto& x, const auto& y) {
    if (x.i != y.i) return x.i < y.i;
    if (x.j != y.j) return x.j < y.j;
    return x.entry.first < y.entry.first;
  });
  return served;
}

}  // namespace

ComplexMatrix su_commutator(const ComplexMatrix& l_a, const ComplexMatrix& l_b,
                            const CommutationTable& f_ijk, const Basis& basis) {
  if (basis.empty()) fail(index_out_of_bounds_message(0, 0));
  const std::size_t n = basis[0].rows();
  ComplexMatrix result(n, n);
  for_each_pair_in_table(
      l_a, l_b, f_ijk,
      [&](std::uint64_t i, std::uint64_t j, Complex a, Complex b, const CommutationEntry& entry) {
        const Complex factor = multiply(multiply(a, b), entry.f);
        if (!(std::hypot(factor.real(), factor.imag()) > kNegligibleModulus)) return;
        if (entry.k >= basis.size()) {
          fail(absent_value_message("the table maps (" + std::to_string(i) + ", " +
                                    std::to_string(j) + ") to basis index " +
                                    std::to_string(entry.k) + " but the basis has " +
                                    std::to_string(basis.size()) + " matrices"));
        }
        const ComplexMatrix& term = basis[entry.k];
        require_broadcastable(term.rows(), term.cols(), n, n);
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
  const bool few_triples = checked_multiply(l_a.size(), l_b.size(), pairs) &&
                           checked_multiply(pairs, n, triples) && triples <= f_ijk.size();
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
  for (const auto& c : served_triples(f_ijk, l_a.size(), l_b.size(), n)) {
    const auto& [k, t] = c.entry;
    const Complex term = multiply(multiply(t, coefficient_at(l_a, c.i)), coefficient_at(l_b, c.j));
    result(k, 0) = add(result(k, 0), term);
  }
  return result;
}

}  // namespace gorvu
