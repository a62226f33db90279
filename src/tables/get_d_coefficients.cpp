#include "tables/basis_checks.hpp"
#include "tables/d_coefficient.hpp"
#include "tables/tables.hpp"

namespace gorvu {

CoefficientTable get_d_coefficients(const Basis& basis, const Poll& poll) {
  CoefficientTable table;
  // {B_j, B_i} is the same sum as {B_i, B_j}: one expansion serves both orders
  expand_checked_pairs(basis, PairProduct::AntiCommutator, poll,
                       [&](std::size_t i, std::size_t j, std::span<const Coefficient> kept) {
                         for (const Coefficient& c : kept) {
                           table.append_unique({i, j, c.index}, d_coefficient(c.value));
                           if (i != j) table.append_unique({j, i, c.index}, d_coefficient(c.value));
                         }
                       });
  return table;
}

}  // namespace gorvu
