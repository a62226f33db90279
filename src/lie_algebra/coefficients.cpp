#include "lie_algebra/coefficients.hpp"

#include <algorithm>
#include <string>

#include "lie_algebra/least_squares.hpp"
#include "lie_algebra/matrix_ops.hpp"

namespace gorvu {

namespace {

void require_nonempty(const Basis& basis) {
  if (basis.empty()) fail(index_out_of_bounds_message(0, 0));
}

// Finite basis matrices can still give an infinite product (entries near 1e200); such a target
// must not reach LAPACK either.
void require_finite_target(const ComplexMatrix& target, const char* kind, std::size_t i,
                           std::size_t j) {
  const auto values = target.values();
  if (!std::all_of(values.begin(), values.end(), is_finite)) {
    fail(std::string("a product overflowed: the ") + kind + " of basis matrices " +
         std::to_string(i) + " and " + std::to_string(j) + " holds a non-finite value");
  }
}

Complex half(Complex x) {
  const double a = x.real();
  const double b = x.imag();
  return {(2.0 * a + 0.0 * b) * 0.25, (2.0 * b - 0.0 * a) * 0.25};
}

}  // namespace

CommutationTable get_structure_constants(const Basis& basis) {
  require_nonempty(basis);
  const ComplexMatrix system = stack_basis(basis, basis[0].rows());
  CommutationTable table;
  for (std::size_t i = 0; i < basis.size(); ++i) {
    for (std::size_t j = 0; j < basis.size(); ++j) {
      if (i == j) continue;
      const ComplexMatrix p = matmul(basis[i], basis[j]);
      const ComplexMatrix q = matmul(basis[j], basis[i]);
      const ComplexMatrix commutator = broadcast_subtract(p, q);
      require_finite_target(commutator, "commutator", i, j);
      const CoefficientVector x = expand_in_basis(system, commutator);
      const auto first = std::find_if_not(x.begin(), x.end(), is_negligible);
      if (first != x.end()) {
        table.emplace(IndexPair{i, j},
                      CommutationEntry{static_cast<std::uint64_t>(first - x.begin()), *first});
      }
    }
  }
  return table;
}

CoefficientTable get_d_coefficients(const Basis& basis) {
  require_nonempty(basis);
  const std::size_t d = basis[0].rows();
  ComplexMatrix identity_over_d(d, d);
  for (std::size_t r = 0; r < d; ++r) {
    identity_over_d(r, r) = Complex{1.0 / static_cast<double>(d), 0.0};
  }
  const ComplexMatrix system = stack_basis(basis, d);
  CoefficientTable table;
  for (std::size_t i = 0; i < basis.size(); ++i) {
    for (std::size_t j = 0; j < basis.size(); ++j) {
      const ComplexMatrix p = matmul(basis[i], basis[j]);
      const ComplexMatrix q = matmul(basis[j], basis[i]);
      ComplexMatrix target = broadcast_add(p, q);
      if (i == j) target = broadcast_subtract(target, identity_over_d);
      require_finite_target(target, "anti-commutator", i, j);
      const CoefficientVector x = expand_in_basis(system, target);
      for (std::size_t k = 0; k < x.size(); ++k) {
        if (!is_negligible(x[k])) table.emplace(IndexTriple{i, j, k}, half(x[k]));
      }
    }
  }
  return table;
}

}  // namespace gorvu
