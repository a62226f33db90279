#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/complex.hpp"
#include "generators/clock_and_shift.hpp"
#include "strings/string_set.hpp"

namespace gorvu {

// How strings are written. Pauli: one letter I, X, Y or Z per site (d = 2, Y = i X Z), e.g. "XIZ".
// Qudit: one word per site, words separated by spaces: I, or X with an optional power 1 ... d - 1
// followed by Z with an optional power, e.g. "X2Z I Z" for X^2 Z (x) I (x) Z at d = 3.
enum class Letters { Pauli, Qudit };

struct StringForm {
  Letters letters = Letters::Pauli;
  std::uint32_t d = 2;
};

// The largest d of the qudit form.
inline constexpr std::uint32_t kMaxSiteDimension = 1u << 16;

// The powers (a, b) of X^a Z^b on one site.
struct SitePowers {
  std::uint32_t a;
  std::uint32_t b;
};

// The sites of a written string, or the message saying why the text is not one.
std::optional<std::string> read_sites(std::string_view text, const StringForm& form,
                                      std::vector<SitePowers>& sites);

// The factor f with (the written string) = f W(a, b): i^(number of Y) for Pauli letters, else 1.
Complex weyl_factor(const StringForm& form, const std::vector<SitePowers>& sites);
Complex weyl_factor(const StringForm& form, const StringSet& strings, std::uint32_t id);

// The written form of string `id`.
std::string text_of(const StringForm& form, const StringSet& strings, std::uint32_t id);

// The written identity on `sites` sites: how a sum with no term, the zero operator, is written
// (with coefficient 0) so that it keeps its number of sites.
std::string identity_text(const StringForm& form, std::size_t sites);

// w^0 ... w^(d-1), the phases of products of strings: exactly 1 and -1 for Pauli letters, the
// clock's entries of gen_sylvester(d) for the qudit form.
std::vector<Complex> phases_of(const StringForm& form);

// The single-site matrices of the written letters, entry a * d + b for X^a Z^b: exact Pauli
// matrices (I, Z, X, Y) for Pauli letters, the products of gen_sylvester's shift and clock for
// the qudit form.
std::vector<Monomial> site_matrices(const StringForm& form);

}  // namespace gorvu
