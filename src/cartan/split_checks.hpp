#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "cartan/engine.hpp"
#include "decompose/real_columns.hpp"

namespace gorvu {

// [k, k] in k, [k, m] in m and [m, m] in k, and the span closed, checked on the brackets of a
// generic element of k with every basis element of k and m and of a generic element of m with
// every basis element of m: a bracket that leaves its space does so for almost every generic
// element, as the condition is linear in it.
template <typename E>
void require_symmetric_pair(E& engine, const SparseFrame& k, const SparseFrame& m) {
  NormalNumbers normal(0x3C6EF372FE94F82BULL);
  CoordinateVector c = engine.candidate();
  std::vector<double> in_k;
  std::vector<double> in_m;
  const auto check = [&](const auto& x, const SparseFrame& frame, std::size_t j, bool into_k,
                         const char* which) {
    engine.bracket(x, engine.element(frame.vector(j)), c);
    k.coefficients(c, in_k);
    m.coefficients(c, in_m);
    const double nk = std::sqrt(dot(in_k.data(), in_k.data(), in_k.size()));
    const double nm = std::sqrt(dot(in_m.data(), in_m.data(), in_m.size()));
    k.subtract(c, in_k);
    if (m.subtract(c, in_m) > kInside) {
      reject_value("the algebra is not closed under the commutator");
    }
    if ((into_k ? nm : nk) > kInside) {
      reject_value(std::string("not a symmetric pair: ") + which + " (a bracket has a part of " +
                   std::to_string(into_k ? nm : nk) + " outside it)");
    }
  };
  if (k.size() > 0) {
    const std::vector<double> y = normal.unit_vector(k.size());
    const auto x = engine.element(engine.combination(k, y.data()));
    for (std::size_t j = 0; j < k.size(); ++j) check(x, k, j, true, "[k, k] is not in k");
    for (std::size_t j = 0; j < m.size(); ++j) check(x, m, j, false, "[k, m] is not in m");
  }
  if (m.size() > 0) {
    const std::vector<double> y = normal.unit_vector(m.size());
    const auto x = engine.element(engine.combination(m, y.data()));
    for (std::size_t j = 0; j < m.size(); ++j) check(x, m, j, true, "[m, m] is not in k");
  }
}

}  // namespace gorvu
