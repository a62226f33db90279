/*
 * Converts between written strings and the powers (a, b) on each site, and supplies the factors,
 * phases and site matrices that belong to each notation. The public functions branch on
 * form.letters. Reading reports bad text through a returned message, and an empty optional means
 * success. Pauli letters share the index 2a + b in reading, writing and the matrix list, so
 * kPauliLetters and site_matrices must keep the same order.
 */
#include "strings/string_form.hpp"

#include <cctype>

namespace gorvu {

namespace {

// i^k
Complex power_of_i(std::size_t k) {
  constexpr Complex kPowers[4] = {{1.0, 0.0}, {0.0, 1.0}, {-1.0, 0.0}, {0.0, -1.0}};
  return kPowers[k % 4];
}

// The text as Python's repr() shows an ASCII str, so that messages show what was written,
// control characters and quotes included; long texts are cut after 40 characters.
std::string quoted(std::string_view text) {
  constexpr std::size_t kShown = 40;
  const std::string_view shown = text.substr(0, kShown);
  const bool has_single = shown.find('\'') != std::string_view::npos;
  // Double quotes are chosen only when the shown part has a single quote and no double one, so X'
  // appears as "X'" without a backslash.
  const char quote = has_single && shown.find('"') == std::string_view::npos ? '"' : '\'';
  constexpr char kHex[] = "0123456789abcdef";
  std::string result(1, quote);
  for (char c : shown) {
    const auto u = static_cast<unsigned char>(c);
    if (c == quote || c == '\\') {
      result += '\\';
      result += c;
    } else if (c == '\t') {
      result += "\\t";
    } else if (c == '\n') {
      result += "\\n";
    } else if (c == '\r') {
      result += "\\r";
    } else if (u < 0x20 || u >= 0x7f) {
      // Works byte by byte: 0xe9 gives \xe9, and a multi-byte character gives one escape for each
      // byte.
      result += "\\x";
      result += kHex[u >> 4];
      result += kHex[u & 15];
    } else {
      result += c;
    }
  }
  result += quote;
  // The dots go outside the closing quote, so they can't be taken for part of the text.
  if (text.size() > kShown) result += "...";
  return result;
}

// Letter 2a + b is X^a Z^b up to a phase: I, Z, X and Y = i X Z.
constexpr std::string_view kPauliLetters = "IZXY";

std::optional<std::string> read_pauli(std::string_view text, std::vector<SitePowers>& sites) {
  for (char letter : text) {
    const std::size_t index = kPauliLetters.find(letter);
    if (index == std::string_view::npos) {
      return "unknown letter " + quoted(std::string_view(&letter, 1)) + " in " + quoted(text) +
             ": Pauli strings are written with I, X, Y and Z";
    }
    // Undoes the index 2a + b: Y at index 3 gives a = 1, b = 1.
    sites.push_back({static_cast<std::uint32_t>(index / 2), static_cast<std::uint32_t>(index % 2)});
  }
  return std::nullopt;
}

// Reads the power after a letter at `at` (none: 1); nothing when it is not 1 ... d - 1.
std::optional<std::uint32_t> read_power(std::string_view word, std::size_t& at, std::uint32_t d) {
  if (at == word.size() || !std::isdigit(static_cast<unsigned char>(word[at]))) return 1;
  std::uint64_t power = 0;
  for (; at < word.size() && std::isdigit(static_cast<unsigned char>(word[at])); ++at) {
    power = power * 10 + static_cast<std::uint64_t>(word[at] - '0');
    // Testing after each digit keeps the power below d before the next multiplication, so a long
    // run of digits cannot overflow. At d = 3, "10" passes 1 and stops at 10.
    if (power >= d) return std::nullopt;
  }
  // An explicit zero is refused, while leading zeros are accepted: "02" reads as 2.
  if (power == 0) return std::nullopt;
  return static_cast<std::uint32_t>(power);
}

std::optional<std::string> read_qudit_word(std::string_view word, std::string_view text,
                                           std::uint32_t d, std::vector<SitePowers>& sites) {
  if (word == "I") {
    sites.push_back({0, 0});
    return std::nullopt;
  }
  // Each earlier word added one entry, so sites.size() is the zero-based number of this site.
  const std::string bad =
      "site " + std::to_string(sites.size()) + " of " + quoted(text) + " is " + quoted(word);
  const std::string powers =
      "powers run from 1 to " + std::to_string(d - 1) + " at d = " + std::to_string(d);
  SitePowers site{0, 0};
  std::size_t at = 0;
  if (at < word.size() && word[at] == 'X') {
    // `at` is passed by reference: the increment steps over the letter, then read_power steps over
    // its digits.
    const auto a = read_power(word, ++at, d);
    if (!a) return bad + ": " + powers;
    site.a = *a;
  }
  if (at < word.size() && word[at] == 'Z') {
    const auto b = read_power(word, ++at, d);
    if (!b) return bad + ": " + powers;
    site.b = *b;
  }
  // Unread characters make the word invalid. "ZX" stops before its X, since X must come first, and
  // "I2" stops at 0.
  if (at != word.size() || at == 0) {
    return bad + ": a site is I, or X and Z with optional powers, such as X, Z2 or X2Z";
  }
  sites.push_back(site);
  return std::nullopt;
}

std::optional<std::string> read_qudit(std::string_view text, std::uint32_t d,
                                      std::vector<SitePowers>& sites) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[at]))) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    // text[at] is not a space here, so the word has at least one character.
    if (auto error = read_qudit_word(text.substr(at, end - at), text, d, sites)) return error;
    at = end;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_sites(std::string_view text, const StringForm& form,
                                      std::vector<SitePowers>& sites) {
  // Lets callers reuse the vector; after an error it may hold the sites read before the bad one.
  sites.clear();
  auto error =
      form.letters == Letters::Pauli ? read_pauli(text, sites) : read_qudit(text, form.d, sites);
  // Empty text passes both readers, as does text of spaces alone in the qudit form, so it is
  // caught here.
  if (!error && sites.empty()) {
    error = quoted(text) + " has no site: a string must have at least one site";
  }
  return error;
}

Complex weyl_factor(const StringForm& form, const std::vector<SitePowers>& sites) {
  if (form.letters != Letters::Pauli) return {1.0, 0.0};
  std::size_t y = 0;
  // Pauli powers are 0 or 1, so the bitwise and is 1 exactly for Y. "XYY" counts 2, giving the
  // factor -1.
  for (const SitePowers& site : sites) y += site.a & site.b;
  return power_of_i(y);
}

Complex weyl_factor(const StringForm& form, const StringSet& strings, std::uint32_t id) {
  if (form.letters != Letters::Pauli) return {1.0, 0.0};
  return power_of_i(strings.sites_with_x_and_z(strings.key(id)));
}

std::string text_of(const StringForm& form, const StringSet& strings, std::uint32_t id) {
  const auto key = strings.key(id);
  std::string text;
  for (std::size_t site = 0; site < strings.sites(); ++site) {
    const std::uint32_t a = strings.x_power(key, site);
    const std::uint32_t b = strings.z_power(key, site);
    if (form.letters == Letters::Pauli) {
      text += kPauliLetters[2 * a + b];
      continue;
    }
    // A power of 1 is left out, matching read_power's default, so the text reads back to the same
    // powers: (2, 1) becomes "X2Z".
    if (site > 0) text += ' ';
    if (a == 0 && b == 0) text += 'I';
    if (a > 0) text += 'X';
    if (a > 1) text += std::to_string(a);
    if (b > 0) text += 'Z';
    if (b > 1) text += std::to_string(b);
  }
  return text;
}

std::string identity_text(const StringForm& form, std::size_t sites) {
  if (form.letters == Letters::Pauli) return std::string(sites, 'I');
  std::string text;
  for (std::size_t site = 0; site < sites; ++site) text += site == 0 ? "I" : " I";
  return text;
}

std::vector<Complex> phases_of(const StringForm& form) {
  if (form.letters == Letters::Pauli) return {{1.0, 0.0}, {-1.0, 0.0}};
  return clock_phases(form.d);
}

std::vector<Monomial> site_matrices(const StringForm& form) {
  if (form.letters == Letters::Qudit) return clock_and_shift_powers(form.d);
  const Complex one{1.0, 0.0};
  const Complex i{0.0, 1.0};
  // Each matrix lists, row by row, the column of its single nonzero entry and then the values. The
  // last one is Y with its factor i included, not the bare X Z, so it goes with coefficients of
  // written letters rather than of W(a, b).
  return {{{0, 1}, {one, one}},
          {{0, 1}, {one, {-1.0, 0.0}}},
          {{1, 0}, {one, one}},
          {{1, 0}, {{0.0, -1.0}, i}}};
}

}  // namespace gorvu
