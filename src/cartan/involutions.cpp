/*
 * Applies a named involution to a list of operators and returns the operators followed by their
 * images, in the same order, so that image i of n stands at n + i. A Pauli string goes to plus or
 * minus itself, so for string sums the work is a sign per term. For matrices the involution is
 * written as U op(x) U^H, where U has one non-zero entry per row, and entries are moved and
 * rephased one by one without a matrix product. Both routes use the same sign convention for
 * Hermitian operators.
 */
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "cartan/cartan.hpp"
#include "core/failure.hpp"
#include "operators/operator_kind.hpp"

namespace gorvu {

namespace {

// The matrix U of theta(x) = U op(x) U^H, one entry per row: U[r][column[r]] = phase[r]; with
// `conjugate`, op(x) = conj(x).
struct Conjugator {
  // A permutation of the rows; with_images inverts it to find where an entry of G lands.
  std::vector<std::size_t> column;
  std::vector<Complex> phase;
  bool conjugate = false;
};

// Zero needs its own test because 0 & (0 - 1) is 0 as well. 8 & 7 = 0 passes, 6 & 5 = 4 does not,
// and 1 passes as a matrix on no qubits.
bool power_of_two(std::size_t n) { return n > 0 && (n & (n - 1)) == 0; }

// The smallest q with 2^q >= n, which is log2(n) when n is a power of two: 8 gives 3.
std::size_t qubits_of(std::size_t n) {
  std::size_t q = 0;
  while ((std::size_t{1} << q) < n) ++q;
  return q;
}

// The builders below start from this and overwrite what differs, so a row they leave alone keeps
// its own column and phase 1.
Conjugator identity(std::size_t n) {
  Conjugator u{std::vector<std::size_t>(n), std::vector<Complex>(n, Complex{1.0, 0.0})};
  for (std::size_t r = 0; r < n; ++r) u.column[r] = r;
  return u;
}

// The position of qubit `wire` in a row index of a 2^qubits matrix (qubit 0 the leftmost factor).
std::size_t bit_of(std::size_t wire, std::size_t qubits) {
  // Tested before the unsigned subtraction below, which would wrap around for a wire past the last
  // qubit.
  if (wire >= qubits) {
    reject_value("wire = " + std::to_string(wire) + " is not a qubit of a " +
                 std::to_string(qubits) + "-qubit matrix");
  }
  // With 3 qubits, wire 0 is bit 2 and wire 2 is bit 0.
  return qubits - 1 - wire;
}

// Y on one qubit, or [[0, -i], [i, 0]] in blocks of n / 2 (the same when n is a power of two and
// the qubit is 0).
Conjugator y_matrix(std::size_t n, std::optional<std::size_t> wire) {
  Conjugator u = identity(n);
  if (wire) {
    if (!power_of_two(n)) reject_value("wire applies to matrices of size 2^n");
    const std::size_t bit = std::size_t{1} << bit_of(*wire, qubits_of(n));
    for (std::size_t r = 0; r < n; ++r) {
      // For n = 4 and wire 1 the bit is 1: rows 0 and 1 take each other's column with phases -i
      // and i, and so do rows 2 and 3.
      u.column[r] = r ^ bit;
      u.phase[r] = (r & bit) == 0 ? Complex{0.0, -1.0} : Complex{0.0, 1.0};
    }
    return u;
  }
  if (n % 2 != 0)
    reject_value("this involution needs matrices of even size, not " + std::to_string(n));
  for (std::size_t r = 0; r < n; ++r) {
    // For n = 4 the columns are 2, 3, 0, 1 and the phases -i, -i, i, i.
    u.column[r] = (r + n / 2) % n;
    u.phase[r] = r < n / 2 ? Complex{0.0, -1.0} : Complex{0.0, 1.0};
  }
  return u;
}

// diag(1_p, -1_q) repeated `blocks` times, or Z on a qubit.
Conjugator signs(std::size_t n, const Involution& inv, std::size_t blocks,
                 std::size_t default_wire) {
  Conjugator u = identity(n);
  const bool sizes = inv.p || inv.q;
  if (sizes && inv.wire) reject_value("give p and q or wire, not both");
  if (!sizes) {
    if (!power_of_two(n) && !inv.wire) {
      // Without p, q or wire, a size that is no power of two can still be halved evenly: n = 12
      // with 2 blocks goes on to half = 6 and p = q = 3.
      if (n % (2 * blocks) != 0) {
        reject_value("p and q are needed for matrices of size " + std::to_string(n));
      }
    } else {
      const std::size_t wire = inv.wire.value_or(default_wire);
      const std::size_t bit = std::size_t{1} << bit_of(wire, qubits_of(n));
      for (std::size_t r = 0; r < n; ++r) {
        // With wire 1 of 3 qubits the bit is 2, so rows 2, 3, 6 and 7 turn negative. That is
        // diag(1_2, -1_2) twice, the same as 2 blocks with p = q = 2, which is why CII defaults to
        // wire 1.
        if ((r & bit) != 0) u.phase[r] = Complex{-1.0, 0.0};
      }
      return u;
    }
  }
  const std::size_t half = n / blocks;
  // A size not given is filled from the other: half = 8 and q = 3 give p = 5. The min keeps the
  // unsigned difference from wrapping, so an oversized q gives p = 0 and is refused by the sum
  // below.
  const std::size_t p = inv.p.value_or(inv.q ? half - std::min(half, *inv.q) : half / 2);
  const std::size_t q = inv.q.value_or(half - std::min(half, p));
  // The second condition catches an n that the blocks do not divide: n = 5 in 2 blocks has half =
  // 2, and p = q = 1 covers 4 rows.
  if (p + q != half || p * blocks + q * blocks != n) {
    reject_value("p + q must be " + std::to_string(half) + " for matrices of size " +
                 std::to_string(n) + ", not " + std::to_string(p) + " + " + std::to_string(q));
  }
  for (std::size_t r = 0; r < n; ++r) {
    if (r % half >= p) u.phase[r] = Complex{-1.0, 0.0};
  }
  return u;
}

Conjugator matrix_of(const Involution& inv, std::size_t n) {
  const bool takes_sizes = inv.name == NamedInvolution::AIII || inv.name == NamedInvolution::BDI ||
                           inv.name == NamedInvolution::CII;
  if ((inv.p || inv.q) && !takes_sizes) reject_value("p and q apply to AIII, BDI and CII");
  switch (inv.name) {
    case NamedInvolution::EvenOdd: {
      if (inv.wire) reject_value("wire does not apply to even_odd");
      if (!power_of_two(n)) reject_value("even_odd applies to matrices of size 2^n");
      Conjugator u = identity(n);
      for (std::size_t r = 0; r < n; ++r) {
        u.column[r] = r ^ (n - 1);
        // Y on every qubit: -i for each 0 bit of the row, i for each 1
        std::size_t ones = static_cast<std::size_t>(__builtin_popcountll(r));
        // For n = 4, row 0 has no 1 bits: factors = 6 and i^6 = -1, which is (-i)(-i). Row 1 has
        // one: factors = 4 and the phase is 1.
        const std::size_t factors = (qubits_of(n) - ones) * 3 + ones;  // (-i) = i^3
        static constexpr std::array<Complex, 4> kPowers{Complex{1.0, 0.0}, Complex{0.0, 1.0},
                                                        Complex{-1.0, 0.0}, Complex{0.0, -1.0}};
        u.phase[r] = kPowers[factors % 4];
      }
      u.conjugate = true;
      return u;
    }
    case NamedInvolution::Concurrence:
    case NamedInvolution::AI:
    case NamedInvolution::CI: {
      if (inv.wire) reject_value("wire does not apply to this involution");
      Conjugator u = identity(n);
      u.conjugate = true;
      return u;
    }
    case NamedInvolution::AII: {
      Conjugator u = y_matrix(n, inv.wire);
      u.conjugate = true;
      return u;
    }
    case NamedInvolution::DIII:
      return y_matrix(n, inv.wire);
    case NamedInvolution::AIII:
    case NamedInvolution::BDI:
      return signs(n, inv, 1, 0);
    case NamedInvolution::CII:
      return signs(n, inv, 2, 1);
  }
  fail("unknown involution");
}

// Pauli letters of a site: I (0, 0), X (1, 0), Z (0, 1), Y (1, 1).
int string_sign(const StringSet& strings, std::span<const Word> key, const Involution& inv,
                std::size_t wire) {
  // The sign is that of the matrix map on Hermitian strings: conj flips a string once per Y,
  // conjugation by U flips it when the two anticommute, and maps with conj carry one more minus.
  // Thus AI gives Y the sign +1 and X the sign -1.
  std::size_t letters = 0;
  std::size_t y = 0;
  for (std::size_t site = 0; site < strings.sites(); ++site) {
    const std::uint32_t a = strings.x_power(key, site);
    const std::uint32_t b = strings.z_power(key, site);
    letters += (a | b) != 0;
    y += (a & b) != 0;
  }
  const std::uint32_t a = strings.x_power(key, wire);
  const std::uint32_t b = strings.z_power(key, wire);
  bool plus = false;
  switch (inv.name) {
    case NamedInvolution::EvenOdd:
      // X and Z anticommute with the Y of U and Y changes sign under conj, so each letter flips
      // once: XI has one letter and gets +1, XY has two and gets -1.
      plus = letters % 2 == 1;
      break;
    case NamedInvolution::Concurrence:
    case NamedInvolution::AI:
    case NamedInvolution::CI:
      plus = y % 2 == 1;
      break;
    case NamedInvolution::AII:
      plus = (y + (a != b ? 1 : 0)) % 2 == 1;  // X or Z on the wire anticommutes with Y
      break;
    case NamedInvolution::AIII:
    case NamedInvolution::BDI:
    case NamedInvolution::CII:
      plus = a == 0;  // I or Z
      break;
    case NamedInvolution::DIII:
      plus = a == b;  // I or Y
      break;
  }
  return plus ? 1 : -1;
}

}  // namespace

// The match is exact, including case, and an unknown name gives nullopt for the caller to handle.
// A, BD and C are further names for DIII.
std::optional<NamedInvolution> involution_named(const std::string& name) {
  static const std::array<std::pair<const char*, NamedInvolution>, 12> kNames{{
      {"even_odd", NamedInvolution::EvenOdd},
      {"concurrence", NamedInvolution::Concurrence},
      {"AI", NamedInvolution::AI},
      {"AII", NamedInvolution::AII},
      {"AIII", NamedInvolution::AIII},
      {"BDI", NamedInvolution::BDI},
      {"CI", NamedInvolution::CI},
      {"CII", NamedInvolution::CII},
      {"DIII", NamedInvolution::DIII},
      {"A", NamedInvolution::DIII},
      {"BD", NamedInvolution::DIII},
      {"C", NamedInvolution::DIII},
  }};
  for (const auto& [text, value] : kNames) {
    if (name == text) return value;
  }
  return std::nullopt;
}

StringSums with_images(const StringSums& algebra, const StringForm& form,
                       const Involution& involution) {
  if (form.letters != Letters::Pauli) {
    reject_value("the named involutions take Pauli strings; for qudit strings pass a callable");
  }
  if (involution.p || involution.q) {
    reject_value("p and q apply to matrices; Pauli strings take wire");
  }
  const bool on_wire =
      involution.name == NamedInvolution::AII || involution.name == NamedInvolution::AIII ||
      involution.name == NamedInvolution::BDI || involution.name == NamedInvolution::CII ||
      involution.name == NamedInvolution::DIII;
  if (involution.wire && !on_wire) reject_value("wire does not apply to this involution");
  // CII acts on the second site unless told otherwise, so strings of one site are refused below
  // when no wire is given.
  const std::size_t wire =
      involution.wire.value_or(involution.name == NamedInvolution::CII ? 1 : 0);
  const StringSet& strings = algebra.strings;
  if (on_wire && wire >= strings.sites()) {
    reject_value("wire = " + std::to_string(wire) + " is not a site of strings of " +
                 std::to_string(strings.sites()) + " sites");
  }
  // Starts as a copy of the input; the images are appended after it and refer to the same string
  // ids, since just the values change.
  StringSums result{strings, algebra.sums};
  for (const StringSum& sum : algebra.sums) {
    StringSum image = sum;
    for (std::size_t e = 0; e < image.ids.size(); ++e) {
      if (string_sign(strings, strings.key(image.ids[e]), involution, wire) < 0) {
        image.values[e] = negated(image.values[e]);
      }
    }
    result.sums.push_back(std::move(image));
  }
  return result;
}

SparseBasis with_images(const SparseBasis& algebra, const Involution& involution) {
  const std::size_t n = algebra.dimension();
  const Conjugator u = matrix_of(involution, n);
  const OperatorKind kind = kind_of_all(algebra, "algebra", "the algebra mixes");
  // conj(iH) = -i conj(H): on Hermitian matrices the conjugating maps carry a sign
  const double sign = u.conjugate && kind == OperatorKind::Hermitian ? -1.0 : 1.0;
  // The inverse of u.column: an entry in row i of G lands in the row r whose column[r] is i.
  std::vector<std::size_t> row_of(n);
  for (std::size_t r = 0; r < n; ++r) row_of[u.column[r]] = r;
  SparseBasisBuilder builder(n);
  for (int image = 0; image < 2; ++image) {
    for (std::size_t k = 0; k < algebra.size(); ++k) {
      algebra.for_each_entry(k, [&](std::size_t i, const SparseEntry& e) {
        if (image == 0) {
          builder.add(i, e.column, e.value);
          return;
        }
        // (U G U^H)[r][c] = phase[r] G[column[r]][column[c]] conj(phase[c])
        const std::size_t r = row_of[i];
        const std::size_t c = row_of[e.column];
        const Complex g = u.conjugate ? conjugate(e.value) : e.value;
        const Complex z = multiply(multiply(u.phase[r], g), conjugate(u.phase[c]));
        builder.add(r, c, scaled(z, sign));
      });
      // Closes the current matrix even when it received no entries, which keeps the images aligned
      // with the operators of the first pass.
      builder.finish_matrix();
    }
  }
  return std::move(builder).build();
}

}  // namespace gorvu
