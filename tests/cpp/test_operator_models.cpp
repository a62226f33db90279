// The two operator models: coordinates that hold exactly the operators of one kind, brackets in
// them, and the identity's direction.

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/coordinate_vector.hpp"
#include "core/sparse_basis.hpp"
#include "operators/matrix_operators.hpp"
#include "operators/string_operators.hpp"
#include "strings/string_form.hpp"

namespace gorvu {

namespace {

// The Pauli matrices X, Y, Z (and i times them) as one SparseBasis.
SparseBasis paulis(Complex factor) {
  SparseBasisBuilder builder(2);
  builder.add(0, 1, factor);
  builder.add(1, 0, factor);
  builder.finish_matrix();
  builder.add(0, 1, multiply(factor, {0.0, -1.0}));
  builder.add(1, 0, multiply(factor, {0.0, 1.0}));
  builder.finish_matrix();
  builder.add(0, 0, factor);
  builder.add(1, 1, multiply(factor, {-1.0, 0.0}));
  builder.finish_matrix();
  return std::move(builder).build();
}

// The sums of strings read from Pauli letters.
StringSums pauli_sums(const std::vector<std::vector<std::pair<const char*, Complex>>>& terms) {
  const StringForm form{Letters::Pauli, 2};
  std::vector<SitePowers> sites;
  read_sites(terms[0][0].first, form, sites);
  StringSums sums{StringSet(sites.size(), 2), {}};
  for (const auto& sum_terms : terms) {
    StringSum sum;
    for (const auto& [text, value] : sum_terms) {
      read_sites(text, form, sites);
      std::vector<Word> key = sums.strings.blank_key();
      for (std::size_t k = 0; k < sites.size(); ++k) {
        sums.strings.set_site(key, k, sites[k].a, sites[k].b);
      }
      sum.ids.push_back(sums.strings.intern(key));
      sum.values.push_back(multiply(value, weyl_factor(form, sites)));
    }
    merge_terms(sum);
    sums.sums.push_back(std::move(sum));
  }
  return sums;
}

}  // namespace

TEST_CASE("matrix coordinates hold the Hermitian part, and brackets of the kind") {
  const SparseBasis hermitian = paulis({1.0, 0.0});
  MatrixOperators operators(hermitian, OperatorKind::Hermitian);
  CHECK(operators.coordinates() == 4);
  CHECK(operators.ambient_dimension() == 4);
  CHECK(operators.traceless());

  // X, then Y: orthonormal under Re tr(A^H B) up to the factor 2 of the Pauli norm
  CoordinateVector x(4), y(4), z(4);
  operators.input(0, x);
  operators.input(1, y);
  operators.input(2, z);
  double overlap = 0.0;
  for (std::size_t p = 0; p < 4; ++p) overlap += x.values[p] * y.values[p];
  CHECK(overlap == 0.0);
  CHECK(x.norm(true) == doctest::Approx(std::sqrt(2.0)));

  // i [X, Y] = -2 Z
  const auto element = [&](CoordinateVector& c) { return operators.element(c, true, 1.0); };
  CoordinateVector bracket(4);
  operators.bracket(element(x), element(y), bracket);
  for (std::size_t p = 0; p < 4; ++p) CHECK(bracket.values[p] == -2.0 * z.values[p]);

  // a matrix Hermitian only to rounding gives exactly Hermitian coordinates
  SparseBasisBuilder nearly(2);
  nearly.add(0, 1, {1.0, 1e-12});
  nearly.add(1, 0, {1.0, 0.0});
  nearly.finish_matrix();
  const SparseBasis skewed = std::move(nearly).build();
  MatrixOperators skewed_operators(skewed, OperatorKind::Hermitian);
  CoordinateVector half(4);
  skewed_operators.input(0, half);
  // slot (1, 0) holds sqrt 2 Im H_01: the half of 1e-12 that the Hermitian part keeps
  CHECK(half.values[2] == doctest::Approx(std::sqrt(2.0) * 0.5e-12));
}

TEST_CASE("anti-Hermitian matrices come back in their kind") {
  const SparseBasis anti = paulis({0.0, 1.0});  // i X, i Y, i Z
  MatrixOperators operators(anti, OperatorKind::AntiHermitian);
  CoordinateVector x(4);
  operators.input(0, x);
  std::vector<Complex> entries(4, Complex{0.0, 0.0});
  for (std::size_t slot = 0; slot < 4; ++slot) {
    operators.to_operator_entries(slot, x.values[slot],
                                  [&](std::size_t r, std::size_t c, Complex z) {
                                    entries[r * 2 + c] = add(entries[r * 2 + c], z);
                                  });
  }
  CHECK(entries[1] == Complex{0.0, 1.0});
  CHECK(entries[2] == Complex{0.0, 1.0});
}

TEST_CASE("the trace is taken out of a matrix's diagonal coordinates") {
  SparseBasisBuilder builder(3);
  builder.add(0, 0, {1.0, 0.0});
  builder.add(2, 2, {2.0, 0.0});
  builder.finish_matrix();
  const SparseBasis diagonal = std::move(builder).build();
  MatrixOperators operators(diagonal, OperatorKind::Hermitian);
  CHECK_FALSE(operators.traceless());
  CoordinateVector c(9);
  operators.input(0, c);
  operators.remove_trace(c, true);
  CHECK(c.values[0] + c.values[4] + c.values[8] == doctest::Approx(0.0));
}

TEST_CASE("Pauli strings carry one coordinate each, in the Hermitian form") {
  // X, Y and X + 0.5 Z on one qubit
  const StringSums sums = pauli_sums(
      {{{"X", {1.0, 0.0}}}, {{"Y", {1.0, 0.0}}}, {{"X", {1.0, 0.0}}, {"Z", {0.5, 0.0}}}});
  StringOperators operators(sums, {Letters::Pauli, 2}, OperatorKind::Hermitian);
  CHECK(operators.ambient_dimension() == 4);
  CoordinateVector x(1), y(1), xz(1);
  operators.input(0, x);
  operators.input(1, y);
  operators.input(2, xz);
  CHECK(operators.coordinates() == 3);
  CHECK(x.norm(false) == 1.0);
  CHECK(y.norm(false) == 1.0);
  CHECK(xz.norm(false) == doctest::Approx(std::sqrt(1.25)));
  // i [X, Y] = -2 Z, one coordinate
  CoordinateVector bracket(operators.coordinates());
  operators.bracket(operators.element(x, false, 1.0), operators.element(y, false, 1.0), bracket);
  CHECK(bracket.slots.size() == 1);
  CHECK(std::abs(bracket.values[bracket.slots[0]]) == 2.0);
}

TEST_CASE("a qudit string and its mirror share their coordinates") {
  // X + X^2 on a qutrit is Hermitian: X^H = X^2, so the pair carries one complex coefficient
  const StringForm form{Letters::Qudit, 3};
  StringSums sums{StringSet(1, 3), {}};
  std::vector<Word> key = sums.strings.blank_key();
  StringSum sum;
  sums.strings.set_site(key, 0, 1, 0);
  sum.ids.push_back(sums.strings.intern(key));
  sums.strings.set_site(key, 0, 2, 0);
  sum.ids.push_back(sums.strings.intern(key));
  sum.values = {{1.0, 0.0}, {1.0, 0.0}};
  sums.sums.push_back(sum);
  StringOperators operators(sums, form, OperatorKind::Hermitian);
  CoordinateVector c(1);
  operators.input(0, c);
  CHECK(operators.coordinates() == 2);  // the pair's real and imaginary parts
  CHECK(c.norm(false) == doctest::Approx(std::sqrt(2.0)));
  // back as a sum: both strings, coefficient 1 each
  std::vector<std::uint32_t> slots(c.slots.begin(), c.slots.end());
  std::sort(slots.begin(), slots.end());
  std::vector<double> values;
  for (std::uint32_t slot : slots) values.push_back(c.values[slot]);
  const StringSum back = operators.to_operator(slots, values);
  REQUIRE(back.values.size() == 2);
  for (const Complex& value : back.values) {
    CHECK(value.real() == doctest::Approx(1.0));
    CHECK(value.imag() == doctest::Approx(0.0).epsilon(1e-15));
  }
}

}  // namespace gorvu
