#include "tables/basis_checks.hpp"
#include "tables/tables.hpp"

namespace gorvu {

CommutationTable get_structure_constants(const Basis& basis, const Poll& poll) {
  CommutationTable table;
  // [B_j, B_i] = -[B_i, B_j] exactly (x - y = -(y - x) in floating point), and the expansion is
  // linear, so one expansion serves both orders
  expand_checked_pairs(basis, PairProduct::Commutator, poll,
                       [&](std::size_t i, std::size_t j, std::span<const Coefficient> kept) {
                         const Coefficient& first = kept.front();
                         const Complex negated{-first.value.real(), -first.value.imag()};
                         table.append_unique({i, j}, {first.index, first.value});
                         table.append_unique({j, i}, {first.index, negated});
                       });
  return table;
}

}  // namespace gorvu
