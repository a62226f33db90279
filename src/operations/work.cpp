#include <algorithm>

#include "operations/operations.hpp"

namespace gorvu {

namespace {

// The pairs (i, j) that a walk over a table of commutation coefficients looks at.
double pairs_looked_at(const ComplexMatrix& l_a, const ComplexMatrix& l_b, std::size_t entries) {
  return std::min(static_cast<double>(l_a.size()) * static_cast<double>(l_b.size()),
                  static_cast<double>(entries));
}

}  // namespace

double cross_work(const ComplexMatrix& l_a, const ComplexMatrix& l_b,
                  const CommutationTable& f_ijk) {
  return static_cast<double>(f_ijk.size()) + pairs_looked_at(l_a, l_b, f_ijk.size());
}

double su_commutator_work(const ComplexMatrix& l_a, const ComplexMatrix& l_b,
                          const CommutationTable& f_ijk, const Basis& basis) {
  // each term adds a basis matrix of n x n entries
  const double n = basis.empty() ? 0.0 : static_cast<double>(basis[0].rows());
  return static_cast<double>(f_ijk.size()) +
         pairs_looked_at(l_a, l_b, f_ijk.size()) * (1.0 + n * n);
}

double dot_work(const ComplexMatrix& l_a, const ComplexMatrix& l_b, const CoefficientTable& f_ijk) {
  const double entries = static_cast<double>(f_ijk.size());
  const double triples = static_cast<double>(l_a.size()) * static_cast<double>(l_b.size()) *
                         static_cast<double>(l_a.rows());
  return entries + std::min(6.0 * triples, 8.0 * entries);
}

}  // namespace gorvu
