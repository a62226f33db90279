// The rank rule and the closing loop over both models: dimensions known in closed form, and an
// undecided residual refused rather than guessed.

#include <doctest/doctest.h>

#include <string>

#include "closure/lie_closure.hpp"
#include "closure/rank_rule.hpp"
#include "core/failure.hpp"
#include "strings/string_form.hpp"

namespace gorvu {

TEST_CASE("a residual is rounding, new, or undecided against the rounding level") {
  const double level = RankRule::rounding(100, 21);
  CHECK(level == doctest::Approx(0x1p-53 * 11.0));
  CHECK(RankRule::rounding(100, 21, 1e-15) == doctest::Approx(level + 1e-15));
  CHECK(RankRule::verdict(0.0, level) == RankRule::Verdict::Rounding);
  CHECK(RankRule::verdict(RankRule::kRounding * level, level) == RankRule::Verdict::Rounding);
  CHECK(RankRule::verdict(2 * RankRule::kRounding * level, level) == RankRule::Verdict::Undecided);
  CHECK(RankRule::verdict(RankRule::kNew * level, level) == RankRule::Verdict::New);
  CHECK(RankRule::verdict(1.0, level) == RankRule::Verdict::New);
}

namespace {

// The transverse-field Ising chain of n sites as Pauli strings: X_i X_(i+1) and Z_i.
StringSums ising(std::size_t n) {
  StringSums sums{StringSet(n, 2), {}};
  const auto add = [&](std::size_t first, std::size_t last, std::uint32_t a, std::uint32_t b) {
    std::vector<Word> key = sums.strings.blank_key();
    for (std::size_t site = first; site <= last; ++site) sums.strings.set_site(key, site, a, b);
    sums.sums.push_back({{sums.strings.intern(key)}, {{1.0, 0.0}}});
  };
  for (std::size_t i = 0; i + 1 < n; ++i) add(i, i + 1, 1, 0);
  for (std::size_t i = 0; i < n; ++i) add(i, i, 0, 1);
  return sums;
}

// The same chain as d x d matrices, entry by entry from the strings' bits.
SparseBasis ising_matrices(std::size_t n) {
  const std::size_t d = std::size_t{1} << n;
  SparseBasisBuilder builder(d);
  for (std::size_t i = 0; i + 1 < n; ++i) {  // X_i X_(i+1): flips two bits
    const std::size_t flip = (std::size_t{3} << (n - 2 - i));
    for (std::size_t r = 0; r < d; ++r) builder.add(r, r ^ flip, {1.0, 0.0});
    builder.finish_matrix();
  }
  for (std::size_t i = 0; i < n; ++i) {  // Z_i: the sign of a bit
    const std::size_t bit = std::size_t{1} << (n - 1 - i);
    for (std::size_t r = 0; r < d; ++r) builder.add(r, r, {(r & bit) ? -1.0 : 1.0, 0.0});
    builder.finish_matrix();
  }
  return std::move(builder).build();
}

}  // namespace

TEST_CASE("both models close the Ising chain to so(2n)") {
  for (std::size_t n = 2; n <= 5; ++n) {
    const std::size_t dimension = n * (2 * n - 1);
    CHECK(lie_closure(ising(n), {Letters::Pauli, 2}, std::nullopt, kNoPoll).sums.size() ==
          dimension);
    CHECK(lie_closure(ising_matrices(n), std::nullopt, kNoPoll).size() == dimension);
  }
}

TEST_CASE("max_dim stops the closure") {
  CHECK_THROWS_AS(lie_closure(ising(3), {Letters::Pauli, 2}, 14, kNoPoll), InvalidArgument);
}

TEST_CASE("a generator between rounding and new is refused with the levels") {
  // X and X + 1e-12 Z: the second stands 1e-12 outside the first, neither rounding nor new
  StringSums sums{StringSet(1, 2), {}};
  std::vector<Word> x = sums.strings.blank_key();
  std::vector<Word> z = sums.strings.blank_key();
  sums.strings.set_site(x, 0, 1, 0);
  sums.strings.set_site(z, 0, 0, 1);
  const std::uint32_t xs = sums.strings.intern(x);
  const std::uint32_t zs = sums.strings.intern(z);
  sums.sums.push_back({{xs}, {{1.0, 0.0}}});
  StringSum tilted{{xs, zs}, {{1.0, 0.0}, {1e-12, 0.0}}};
  merge_terms(tilted);
  sums.sums.push_back(tilted);
  try {
    lie_closure(sums, {Letters::Pauli, 2}, std::nullopt, kNoPoll);
    FAIL("no error");
  } catch (const InvalidArgument& error) {
    const std::string text = error.what();
    CHECK(text.find("cannot decide the algebra's dimension") != std::string::npos);
    CHECK(text.find("generators[1]") != std::string::npos);
  }
}

}  // namespace gorvu
