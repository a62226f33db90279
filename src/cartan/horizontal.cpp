/*
 * Splits the -1 space m of an involution into a maximal abelian subspace a and an orthonormal
 * rest. The inputs list k first and then m; both become orthonormal frames, and the search runs on
 * dense coordinates along the frame of m. A first sweep takes basis elements of m that commute
 * with one another; the centraliser of a in m is then computed again after each vector added,
 * until it holds nothing outside a. The public overloads choose the operator model and answer
 * input of kind Zero themselves.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "cartan/cartan.hpp"
#include "cartan/engine.hpp"
#include "decompose/disjoint_sets.hpp"
#include "decompose/real_columns.hpp"

namespace gorvu {

namespace {

// An eigenvalue of the Gram matrix of brackets of unit elements at most this (against the
// largest, or 1) is zero: the Gram matrix's rounding is about the unit roundoff times its norm,
// so its null space is only known to the square root of that.
constexpr double kNull = 1e-12;

using Dense = std::vector<double>;

// y as dense m-coordinates.
Dense unit(std::size_t p, std::size_t j) {
  Dense y(p, 0.0);
  y[j] = 1.0;
  return y;
}

// Removes from y its components along the orthonormal vectors, twice; returns its norm.
double reduce(Dense& y, const std::vector<Dense>& vectors) {
  // The second pass removes the overlaps that rounding leaves after the first, which matter when y
  // lies almost within the span.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Dense& v : vectors) {
      const double overlap = dot(v.data(), y.data(), y.size());
      for (std::size_t i = 0; i < y.size(); ++i) y[i] -= overlap * v[i];
    }
  }
  return std::sqrt(dot(y.data(), y.data(), y.size()));
}

// The centraliser in m of the elements a_i (dense m-coordinates): the null space of
// N = sum_i M_i^T M_i, where column j of M_i holds the k-coordinates of [m_j, a_i]. N joins only
// the m_j whose brackets share coordinates, so its null space is found block by block.
template <typename E, typename Element>
std::vector<Dense> centraliser(E& engine, const SparseFrame& k, const std::vector<Element>& m,
                               const std::vector<Element>& a) {
  const std::size_t p = m.size();
  CoordinateVector c = engine.candidate();
  std::vector<double> in_k;
  std::map<std::pair<std::size_t, std::size_t>, double> gram;
  std::vector<std::vector<std::pair<std::uint32_t, double>>> by_coordinate(k.size());
  for (const Element& ai : a) {
    // The lists belong to one a_i: entries left from the previous element would mix columns of two
    // different M_i in the products below.
    for (auto& list : by_coordinate) list.clear();
    for (std::size_t j = 0; j < p; ++j) {
      engine.bracket(m[j], ai, c);
      if (listed_norm(c) == 0.0) continue;
      k.coefficients(c, in_k);
      if (k.subtract(c, in_k) > kInside) {
        reject_value("[m, m] is not in k: is m the -1 space of an involution whose +1 space is k?");
      }
      for (std::size_t t = 0; t < in_k.size(); ++t) {
        if (std::abs(in_k[t]) > kRoundingCoordinate) {
          by_coordinate[t].push_back({static_cast<std::uint32_t>(j), in_k[t]});
        }
      }
    }
    for (const auto& list : by_coordinate) {
      // Coordinate t adds the outer product of row t of M_i: with entries 2 at j = 0 and 3 at j =
      // 4, gram gains 4 at (0, 0), 6 at (0, 4) and (4, 0), and 9 at (4, 4).
      for (const auto& [j, x] : list) {
        for (const auto& [l, y] : list) gram[{j, l}] += x * y;
      }
    }
  }
  // An m_j whose brackets are all zero has no entry in gram and stays a group of its own; its 1 x
  // 1 block is zero and yields the unit vector j.
  DisjointSets sets(p);
  for (const auto& [position, value] : gram) sets.join(position.first, position.second);
  std::vector<Dense> null;
  const blas::ThreadScope scope;
  for (const std::vector<std::size_t>& members : sets.groups()) {
    const std::size_t b = members.size();
    RealColumns block(b, b);
    for (std::size_t r = 0; r < b; ++r) {
      for (std::size_t s = 0; s < b; ++s) {
        const auto found = gram.find({members[r], members[s]});
        if (found != gram.end()) block(r, s) = found->second;
      }
    }
    const SymmetricEigen eigen = symmetric_eigen(scope, block);
    // The last eigenvalue is taken as the largest. A block whose largest is 4 counts values up to
    // 4e-12 as zero; one whose largest is 0.01 uses 1e-12, so a block of pure rounding is null as
    // a whole.
    const double zero = kNull * std::max(1.0, eigen.values.back());
    for (std::size_t i = 0; i < b; ++i) {
      if (eigen.values[i] > zero) continue;
      // The vector is zero outside its block, so null vectors of different blocks are orthogonal.
      Dense y(p, 0.0);
      for (std::size_t r = 0; r < b; ++r) y[members[r]] = eigen.vectors(r, i);
      null.push_back(std::move(y));
    }
  }
  return null;
}

template <typename Model, typename Inputs>
HorizontalSplit<Inputs> horizontal(Model& model, const Inputs& inputs, std::size_t k_count,
                                   const Poll& poll) {
  Engine<Model, Inputs> engine(model, inputs, poll);
  bool unchanged = true;
  const SparseFrame k = engine.frame(0, k_count, unchanged);
  const SparseFrame m = engine.frame(k_count, engine.count(), unchanged);
  const std::size_t p = m.size();
  {
    CoordinateVector c = engine.candidate();
    std::vector<double> overlaps;
    for (std::size_t j = 0; j < p; ++j) {
      clear_listed(c);
      add_into(c, m.vector(j));
      k.coefficients(c, overlaps);
      for (double x : overlaps) {
        if (std::abs(x) > kInside) reject_value("m is not orthogonal to k");
      }
    }
  }
  using Element = typename Model::Element;
  std::vector<Element> elements;
  for (std::size_t j = 0; j < p; ++j) elements.push_back(engine.element(m.vector(j)));
  // basis elements of m that commute with those taken before them
  std::vector<std::size_t> chosen;
  CoordinateVector c = engine.candidate();
  for (std::size_t j = 0; j < p; ++j) {
    bool commutes = true;
    // The result depends on the order of the frame: if m_0 and m_2 commute and m_1 does not
    // commute with m_0, chosen becomes {0, 2}.
    for (std::size_t a : chosen) {
      engine.bracket(elements[j], elements[a], c);
      if (listed_norm(c) > kInside) {
        commutes = false;
        break;
      }
    }
    if (commutes) chosen.push_back(j);
  }
  std::vector<Dense> a;
  std::vector<Element> a_elements;
  for (std::size_t j : chosen) {
    a.push_back(unit(p, j));
    a_elements.push_back(elements[j]);
  }
  // Holds while a consists of unit coordinate vectors; the rest is then simply the other basis
  // elements, which stay as sparse as they came.
  bool basis_elements = true;
  // the centraliser certifies that a is maximal, or gives what is missing
  while (p > 0) {
    std::vector<Dense> z = centraliser(engine, k, elements, a_elements);
    // a is abelian and so lies in its own centraliser; equal dimensions mean that nothing else in
    // m commutes with it.
    if (z.size() <= a.size()) break;
    double best = 0.0;
    Dense pick;
    for (Dense& y : z) {
      // reduce works in place, so pick is already orthogonal to a, and it still commutes with a
      // because both y and what was subtracted do. The largest remainder is kept, since dividing
      // by a small one would magnify rounding.
      const double left = reduce(y, a);
      if (left > best) {
        best = left;
        pick = y;
      }
    }
    if (best <= kInside) break;
    for (double& x : pick) x /= best;
    a_elements.push_back(engine.element(engine.combination(m, pick.data())));
    a.push_back(std::move(pick));
    basis_elements = false;
  }
  std::vector<Dense> rest;
  if (basis_elements) {
    std::vector<bool> in_a(p, false);
    for (std::size_t j : chosen) in_a[j] = true;
    for (std::size_t j = 0; j < p; ++j) {
      if (!in_a[j]) rest.push_back(unit(p, j));
    }
  } else {
    // a now holds a mixture of basis elements, so unit vectors are orthonormalised against a and
    // the rest found so far. Those already in the span are passed over, and p vectors complete the
    // basis of m.
    std::vector<Dense> taken = a;
    for (std::size_t j = 0; j < p && taken.size() < p; ++j) {
      Dense y = unit(p, j);
      const double left = reduce(y, taken);
      if (left <= kDependent) continue;
      for (double& x : y) x /= left;
      taken.push_back(y);
      rest.push_back(std::move(y));
    }
  }
  std::vector<SparseVector> a_vectors;
  std::vector<SparseVector> rest_vectors;
  for (const Dense& y : a) a_vectors.push_back(engine.combination(m, y.data()));
  for (const Dense& y : rest) rest_vectors.push_back(engine.combination(m, y.data()));
  auto a_operators = operators_of(model, a_vectors);
  auto rest_operators = operators_of(model, rest_vectors);
  return {with_operators(model, inputs, std::move(a_operators)),
          with_operators(model, inputs, std::move(rest_operators))};
}

}  // namespace

HorizontalSplit<StringSums> horizontal_cartan_subalgebra(const StringSums& k_and_m,
                                                         std::size_t k_count,
                                                         const StringForm& form, const Poll& poll) {
  const OperatorKind kind = kind_of_sums(k_and_m, form, "k and m", "k and m mix");
  if (kind == OperatorKind::Zero) return {{k_and_m.strings, {}}, {k_and_m.strings, {}}};
  StringOperators model(k_and_m, form, kind);
  return horizontal(model, k_and_m, k_count, poll);
}

HorizontalSplit<SparseBasis> horizontal_cartan_subalgebra(const SparseBasis& k_and_m,
                                                          std::size_t k_count, const Poll& poll) {
  const OperatorKind kind = kind_of_all(k_and_m, "k and m", "k and m mix");
  if (kind == OperatorKind::Zero) {
    const std::size_t d = k_and_m.dimension();
    return {SparseBasisBuilder(d).build(), SparseBasisBuilder(d).build()};
  }
  MatrixOperators model(k_and_m, kind);
  return horizontal(model, k_and_m, k_count, poll);
}

}  // namespace gorvu
