/*
 * Finds the kind of a sum of strings without building its matrix, by comparing each coefficient
 * with the one the adjoint has at the same string. The three squared norms go to the same
 * judgement as for matrices.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "operators/operator_kind.hpp"

namespace gorvu {

namespace {

// The kind of a sum from its adjoint: (G^H)_u = conj(c_(-u)) w^(a_u . b_u).
OperatorKind kind_of(const StringSet& strings, std::span<const Complex> phases,
                     const StringSum& sum, const std::string& item) {
  const double scale = unit_scale(sum);
  std::vector<Word> negated = strings.blank_key();
  double norm = 0.0;
  double hermitian = 0.0;
  double anti = 0.0;
  for (std::size_t e = 0; e < sum.ids.size(); ++e) {
    const Complex c = scaled(sum.values[e], scale);
    // adjoint writes the key of -u into negated and returns the exponent that selects the phase,
    // so it has to run before the lookup.
    const std::uint32_t m = strings.adjoint(strings.key(sum.ids[e]), negated);
    // the coefficient of the mirror string -u in the sum, if it is there
    const std::uint32_t mirror = strings.find(negated);
    // A mirror string missing from the sum counts as coefficient zero, so its partner adds equally
    // to all three norms and speaks against both kinds.
    Complex mirrored{0.0, 0.0};
    const auto found = std::lower_bound(sum.ids.begin(), sum.ids.end(), mirror);  // ids ascend
    if (found != sum.ids.end() && *found == mirror) mirrored = sum.values[found - sum.ids.begin()];
    const Complex adjoint = multiply(conjugate(scaled(mirrored, scale)), phases[m]);
    norm += squared_modulus(c);
    hermitian += squared_modulus(subtract(c, adjoint));
    anti += squared_modulus(add(c, adjoint));
  }
  return kind_from_norms(norm, hermitian, anti, item);
}

}  // namespace

OperatorKind kind_of_sums(const StringSums& sums, const StringForm& form, const std::string& name,
                          const std::string& subject) {
  const std::vector<Complex> phases = phases_of(form);
  return common_kind(
      sums.sums.size(),
      [&](std::size_t k, const std::string& item) {
        return kind_of(sums.strings, phases, sums.sums[k], item);
      },
      name, subject);
}

}  // namespace gorvu
