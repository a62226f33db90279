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

// Square d x d matrices with d > 0 go through the factor-once expansion. Anything else is solved
// pair by pair, which reports mismatched shapes at the pair where they first matter.
bool has_uniform_shape(const Basis& basis, std::size_t d) {
  return d > 0 && std::all_of(basis.begin(), basis.end(), [d](const ComplexMatrix& m) {
           return m.rows() == d && m.cols() == d;
         });
}

ComplexMatrix identity_over(std::size_t d) {
  ComplexMatrix identity(d, d);
  for (std::size_t r = 0; r < d; ++r) identity(r, r) = Complex{1.0 / static_cast<double>(d), 0.0};
  return identity;
}

// B_i B_j - B_j B_i, or B_i B_j + B_j B_i less I/d when i == j, failing where the shapes do.
ComplexMatrix pair_target(const Basis& basis, PairProduct kind, std::size_t i, std::size_t j) {
  const ComplexMatrix p = matmul(basis[i], basis[j]);
  const ComplexMatrix q = matmul(basis[j], basis[i]);
  if (kind == PairProduct::Commutator) return broadcast_subtract(p, q);
  ComplexMatrix target = broadcast_add(p, q);
  if (i == j) target = broadcast_subtract(target, identity_over(basis[0].rows()));
  return target;
}

// Expands the product of every ordered pair one least-squares solve at a time.
template <typename Sink>
void expand_each_pair(const Basis& basis, const ComplexMatrix& system, PairProduct kind,
                      const Poll& poll, Sink sink) {
  for (std::size_t i = 0; i < basis.size(); ++i) {
    poll();
    for (std::size_t j = 0; j < basis.size(); ++j) {
      if (kind == PairProduct::Commutator && i == j) continue;
      const ComplexMatrix target = pair_target(basis, kind, i, j);
      const auto values = target.values();
      if (!std::all_of(values.begin(), values.end(), is_finite)) {
        fail_non_finite_target(kind, i, j);
      }
      sink(i, j, expand_in_basis(system, target));
    }
  }
}

Complex half(Complex x) {
  const double a = x.real();
  const double b = x.imag();
  return {(2.0 * a + 0.0 * b) * 0.25, (2.0 * b - 0.0 * a) * 0.25};
}

Complex negated(Complex x) { return {-x.real(), -x.imag()}; }

}  // namespace

CommutationTable get_structure_constants(const Basis& basis, const Poll& poll) {
  require_nonempty(basis);
  const std::size_t d = basis[0].rows();
  const ComplexMatrix system = stack_basis(basis, d);
  CommutationTable table;
  if (has_uniform_shape(basis, d)) {
    // [B_j, B_i] = -[B_i, B_j]: one expansion serves both orders
    expand_pair_products(
        basis, system, PairProduct::Commutator, poll,
        [&](std::size_t i, std::size_t j, std::span<const Coefficient> kept) {
          if (kept.empty()) return;
          table.append_unique(IndexPair{i, j}, CommutationEntry{kept[0].index, kept[0].value});
          table.append_unique(IndexPair{j, i},
                              CommutationEntry{kept[0].index, negated(kept[0].value)});
        });
    return table;
  }
  expand_each_pair(basis, system, PairProduct::Commutator, poll,
                   [&](std::size_t i, std::size_t j, const CoefficientVector& x) {
                     const auto first = std::find_if_not(x.begin(), x.end(), is_negligible);
                     if (first == x.end()) return;
                     table.append_unique(
                         IndexPair{i, j},
                         CommutationEntry{static_cast<std::uint64_t>(first - x.begin()), *first});
                   });
  return table;
}

CoefficientTable get_d_coefficients(const Basis& basis, const Poll& poll) {
  require_nonempty(basis);
  const std::size_t d = basis[0].rows();
  const ComplexMatrix system = stack_basis(basis, d);
  CoefficientTable table;
  if (has_uniform_shape(basis, d)) {
    // {B_j, B_i} is the same sum as {B_i, B_j}: one expansion serves both orders
    expand_pair_products(basis, system, PairProduct::AntiCommutator, poll,
                         [&](std::size_t i, std::size_t j, std::span<const Coefficient> kept) {
                           for (const Coefficient& c : kept) {
                             table.append_unique(IndexTriple{i, j, c.index}, half(c.value));
                             if (i != j)
                               table.append_unique(IndexTriple{j, i, c.index}, half(c.value));
                           }
                         });
    return table;
  }
  expand_each_pair(basis, system, PairProduct::AntiCommutator, poll,
                   [&](std::size_t i, std::size_t j, const CoefficientVector& x) {
                     for (std::size_t k = 0; k < x.size(); ++k) {
                       if (!is_negligible(x[k]))
                         table.append_unique(IndexTriple{i, j, k}, half(x[k]));
                     }
                   });
  return table;
}

}  // namespace gorvu
