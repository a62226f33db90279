/*
 * Finds what commutes with a set of generators, by one of two methods. Single strings over a prime
 * d turn commuting into linear equations mod d, solved by elimination, and the solutions are
 * turned back into strings. Everything else becomes d x d matrices, where the commutant is the
 * null space of a Gram matrix of brackets, restricted beforehand to the eigenvalue clusters of one
 * combination of the generators. The centre is then picked out with the help of the generators'
 * Lie closure, and is left empty of a value if that closure is refused.
 */
#include <algorithm>
#include <cmath>

#include "cartan/cartan.hpp"
#include "closure/lie_closure.hpp"
#include "core/blas.hpp"
#include "core/failure.hpp"
#include "core/memory.hpp"
#include "decompose/real_columns.hpp"
#include "operators/operator_kind.hpp"

namespace gorvu {

namespace {

// Eigenvalues of a generic combination of unit generators this close (against the largest) are
// one: the commutant is looked for among the matrices that are block diagonal over them, a
// space that can only be too large.
constexpr double kCluster = 1e-9;
// An eigenvalue of the Gram matrix of the brackets with unit generators at most this (against the
// largest, or 1) is zero: its rounding is about the unit roundoff times its norm.
constexpr double kNull = 1e-12;
// A principal angle's cosine this close to 1 puts a direction in both spaces.
constexpr double kShared = 1e-8;
// A matrix entry of a unit operator this small is rounding.
constexpr double kRoundingEntry = 1e-14;
// Columns of the Gram matrix formed between two polls.
constexpr std::size_t kGramBlock = 64;
// The largest d^n for which sums of strings become matrices.
constexpr std::size_t kLargestStringMatrix = 4096;

// Trial division up to the square root. The answer decides whether elimination mod d is possible,
// since only a prime d gives each nonzero entry an inverse.
bool prime(std::uint32_t d) {
  if (d < 2) return false;
  for (std::uint32_t f = 2; f * f <= d; ++f) {
    if (d % f == 0) return false;
  }
  return true;
}

std::uint32_t inverse_mod(std::uint32_t x, std::uint32_t d) {
  // d is prime: x^(d - 2)
  std::uint64_t result = 1;
  // Square and multiply, in 64 bits so that a product of two 32-bit residues fits. For x = 3 and d
  // = 7 the exponent is 5: the result becomes 3, the base goes 2, then 4, and 3 * 4 mod 7 = 5,
  // where 3 * 5 = 15 is 1 mod 7. The caller must pass an x that is not zero mod d.
  std::uint64_t base = x % d;
  for (std::uint32_t e = d - 2; e > 0; e >>= 1) {
    if (e & 1) result = result * base % d;
    base = base * base % d;
  }
  return static_cast<std::uint32_t>(result);
}

// A basis of the null space of rows in reduced echelon form with these pivot columns: one vector
// per free column, 1 there and value(i, free) at the i-th pivot.
template <typename Value>
std::vector<std::vector<std::uint32_t>> null_vectors(const std::vector<std::size_t>& pivots,
                                                     std::size_t columns, Value value) {
  std::vector<bool> is_pivot(columns, false);
  for (std::size_t col : pivots) is_pivot[col] = true;
  std::vector<std::vector<std::uint32_t>> null;
  // The vectors are independent, because each has its 1 in a free column where the others hold 0.
  // There are as many as columns minus rank; with no pivots at all they are the unit vectors.
  for (std::size_t free = 0; free < columns; ++free) {
    if (is_pivot[free]) continue;
    std::vector<std::uint32_t> x(columns, 0);
    x[free] = 1;
    for (std::size_t i = 0; i < pivots.size(); ++i) x[pivots[i]] = value(i, free);
    null.push_back(std::move(x));
  }
  return null;
}

// The same over F_2 with the rows packed 64 entries to a word, so that eliminating a column is one
// XOR per word of each row that holds it: thousands of sites take a fraction of a second.
std::vector<std::vector<std::uint32_t>> null_space_f2(
    const std::vector<std::vector<std::uint32_t>>& entries, std::size_t columns, const Poll& poll) {
  // Rounded up, so that 65 columns take 2 words.
  const std::size_t words = (columns + 63) / 64;
  std::vector<std::vector<std::uint64_t>> rows;
  for (const auto& row : entries) {
    std::vector<std::uint64_t> packed(words, 0);
    for (std::size_t c = 0; c < columns; ++c) {
      if (row[c] & 1u) packed[c / 64] |= std::uint64_t{1} << (c % 64);
    }
    rows.push_back(std::move(packed));
  }
  const auto bit = [](const std::vector<std::uint64_t>& row, std::size_t c) {
    return (row[c / 64] >> (c % 64)) & 1u;
  };
  std::vector<std::size_t> pivots;
  std::size_t rank = 0;
  PollEvery poller(poll);
  for (std::size_t col = 0; col < columns && rank < rows.size(); ++col) {
    std::size_t found = rank;
    while (found < rows.size() && bit(rows[found], col) == 0) ++found;
    // No row from `rank` on holds this column, so it stays free and `rank` does not move.
    if (found == rows.size()) continue;
    std::swap(rows[rank], rows[found]);
    // The rows above the pivot are cleared too, not just those below: null_vectors reads its
    // values straight from the rows and needs the fully reduced form.
    for (std::size_t other = 0; other < rows.size(); ++other) {
      if (other == rank || bit(rows[other], col) == 0) continue;
      // The pivot row holds only zeros in the columns before `col`, so the words before that of
      // `col` would not change.
      for (std::size_t w = col / 64; w < words; ++w) rows[other][w] ^= rows[rank][w];
      poller.step(words);
    }
    pivots.push_back(col);
    ++rank;
  }
  // Solving for a pivot entry calls for the negated row entry, but over F_2 a value is its own
  // negative, so the bit serves as it is.
  return null_vectors(pivots, columns, [&](std::size_t i, std::size_t free) {
    return static_cast<std::uint32_t>(bit(rows[i], free));
  });
}

// A basis of the null space over F_d of the rows (each of `columns` entries below d).
std::vector<std::vector<std::uint32_t>> null_space_mod(std::vector<std::vector<std::uint32_t>> rows,
                                                       std::size_t columns, std::uint32_t d,
                                                       const Poll& poll) {
  std::vector<std::size_t> pivots;
  std::size_t rank = 0;
  PollEvery poller(poll);
  for (std::size_t col = 0; col < columns && rank < rows.size(); ++col) {
    std::size_t found = rank;
    while (found < rows.size() && rows[found][col] == 0) ++found;
    if (found == rows.size()) continue;
    std::swap(rows[rank], rows[found]);
    // Scaling makes the pivot 1, so that the entry of another row in this column is directly the
    // multiple to remove.
    const std::uint64_t scale = inverse_mod(rows[rank][col], d);
    for (std::uint32_t& x : rows[rank]) x = static_cast<std::uint32_t>(x * scale % d);
    for (std::size_t other = 0; other < rows.size(); ++other) {
      if (other == rank || rows[other][col] == 0) continue;
      // Taken as a copy, because the loop overwrites this very entry when c reaches `col`.
      const std::uint64_t factor = rows[other][col];
      for (std::size_t c = 0; c < columns; ++c) {
        // Adding d - factor times the pivot row subtracts factor times it mod d without going
        // below zero in unsigned arithmetic. With d = 5, factor 2 and a pivot of 1, the entry 2
        // becomes (2 + 3) mod 5 = 0.
        rows[other][c] =
            static_cast<std::uint32_t>((rows[other][c] + (d - factor) * rows[rank][c]) % d);
      }
      poller.step(columns);
    }
    pivots.push_back(col);
    ++rank;
  }
  // The value is the negated entry, and the last reduction turns d into 0. Over F_3 the row (1, 2)
  // has column 1 free, which gives (3 - 2) mod 3 = 1 at the pivot: the vector (1, 1), and 1 + 2 =
  // 0 mod 3.
  return null_vectors(pivots, columns,
                      [&](std::size_t i, std::size_t free) { return (d - rows[i][free]) % d; });
}

// Whether two strings commute: b_s . a_t = b_t . a_s mod d.
bool commute(const StringSet& strings, std::span<const Word> s, std::span<const Word> t) {
  return strings.phase_exponent(s, t) == strings.phase_exponent(t, s);
}

// An empty list counts as single strings, so having no generators leads to commuting_strings,
// where no equations leave all strings as solutions. A sum without terms does not count, and sends
// the whole list to the matrices.
bool single_strings(const StringSums& sums) {
  return std::all_of(sums.sums.begin(), sums.sums.end(),
                     [](const StringSum& s) { return s.ids.size() == 1; });
}

// An InvalidArgument from the closure costs only the centre, so the commutant itself is still
// returned; other exceptions pass through.
std::optional<StringSums> closure_or_none(const StringSums& generators, const StringForm& form,
                                          std::size_t max_dim, const Poll& poll) {
  try {
    return lie_closure(generators, form, max_dim, poll);
  } catch (const InvalidArgument&) {
    return std::nullopt;
  }
}

Commutant<StringSums> commuting_strings(const StringSums& generators, const StringForm& form,
                                        std::size_t max_dim, const Poll& poll) {
  const StringSet& strings = generators.strings;
  const std::size_t n = strings.sites();
  const std::uint32_t d = strings.d();
  std::vector<std::vector<std::uint32_t>> rows;
  for (const StringSum& sum : generators.sums) {
    const auto key = strings.key(sum.ids[0]);
    // One equation per generator on the unknown powers (a, b), x powers first: the generator's z
    // powers times a, minus its x powers times b, must be 0 mod d. For Z on one qubit the row is
    // (1, 0), so the solution is (0, 1), which is Z itself.
    std::vector<std::uint32_t> row(2 * n);
    for (std::size_t site = 0; site < n; ++site) {
      row[site] = strings.z_power(key, site);
      row[n + site] = (d - strings.x_power(key, site)) % d;
    }
    rows.push_back(std::move(row));
  }
  const auto null =
      d == 2 ? null_space_f2(rows, 2 * n, poll) : null_space_mod(std::move(rows), 2 * n, d, poll);
  // Dividing out the factor with which a string is written leaves a mostly imaginary number if the
  // generator is i times that string. The strings found then get the same i, so that they are of
  // the generators' kind; the first generator decides for all.
  bool anti = false;
  if (form.letters == Letters::Pauli && !generators.sums.empty()) {
    const Complex c = multiply(generators.sums[0].values[0],
                               conjugate(weyl_factor(form, strings, generators.sums[0].ids[0])));
    anti = std::abs(c.imag()) > std::abs(c.real());
  }
  StringSet set(n, d);
  std::vector<Word> key = set.blank_key();
  // Turns a solution into a string: the first n entries are x powers, the last n are z powers. It
  // interns the string in `set`, so `set` keeps growing as long as this is called.
  const auto string_of = [&](const std::vector<std::uint32_t>& x) {
    std::fill(key.begin(), key.end(), 0);
    for (std::size_t site = 0; site < n; ++site) set.set_site(key, site, x[site], x[n + site]);
    const std::uint32_t id = set.intern(key);
    const Complex written = weyl_factor(form, set, id);
    return StringSum{{id}, {anti ? times_i(written) : written}};
  };
  // The copy of `set` made here is still empty, while the ids stored below refer to the filled
  // one; the filled set is assigned once the last string has been made.
  Commutant<StringSums> result{{set, {}}, std::nullopt, std::nullopt, true, null.size()};
  for (const auto& x : null) result.generators.sums.push_back(string_of(x));
  // d^dim <= max_dim: every string of the group
  double count = 1.0;
  // A double cannot wrap around: for thousands of solutions the product becomes infinite at worst
  // and still compares as larger than max_dim.
  for (std::size_t i = 0; i < null.size(); ++i) count *= d;
  if (count <= static_cast<double>(max_dim)) {
    std::vector<StringSum> all;
    std::vector<std::uint32_t> digits(null.size(), 0);
    std::vector<std::uint32_t> x(2 * n);
    // Counts through all digit tuples in base d, the first digit fastest; with d = 2 and two
    // vectors the order is 00, 10, 01, 11. Each tuple gives one product of powers of the
    // generators. The first is the identity, and it is the only one when there are no null
    // vectors, since the empty digit list ends the loop at once.
    for (;;) {
      poll();
      std::fill(x.begin(), x.end(), 0);
      for (std::size_t i = 0; i < null.size(); ++i) {
        for (std::size_t c = 0; c < 2 * n; ++c) x[c] = (x[c] + digits[i] * null[i][c]) % d;
      }
      all.push_back(string_of(x));
      std::size_t i = 0;
      while (i < digits.size() && ++digits[i] == d) digits[i++] = 0;
      if (i == digits.size()) break;
    }
    result.basis = StringSums{set, std::move(all)};
  }
  result.generators.strings = set;
  if (result.basis) result.basis->strings = set;
  if (auto closure = closure_or_none(generators, form, max_dim, poll)) {
    StringSums centre{closure->strings, {}};
    // Commuting with the generators is enough to be central, since by the Jacobi identity it
    // extends to all their brackets. Testing an element string by string is exact: different
    // strings multiplied by the same generator stay different, so their brackets cannot cancel
    // each other.
    for (const StringSum& element : closure->sums) {
      bool central = true;
      for (std::uint32_t id : element.ids) {
        for (const StringSum& g : generators.sums) {
          const StringSet& gs = generators.strings;
          if (!commute(closure->strings, closure->strings.key(id), gs.key(g.ids[0]))) {
            central = false;
            break;
          }
        }
        if (!central) break;
      }
      if (central) centre.sums.push_back(element);
    }
    result.centre = std::move(centre);
  }
  return result;
}

// The commutant among d x d matrices: Hermitian X with [H_i, X] = 0 for the generators as
// Hermitian matrices, found in the eigenbasis U of a generic combination h, where X is block
// diagonal over the clusters of h's eigenvalues; a basis orthonormal under Re tr(X^H Y), of the
// generators' kind.
SparseBasis commutant_matrices(const SparseBasis& generators, OperatorKind kind,
                               std::size_t max_dim, const Poll& poll) {
  const std::size_t d = generators.dimension();
  const blas::ThreadScope scope;
  std::uint64_t square = 0;
  // The entry count is checked for overflow before it enters the memory estimate, and both come
  // before any d x d allocation.
  if (!checked_multiply(d, d, square)) fail(kShapeTooLarge);
  require_memory(square * (generators.size() + 3), sizeof(Complex));
  // the Hermitian generators at unit norm, dense and column-major
  std::vector<std::vector<Complex>> hermitian;
  for (std::size_t k = 0; k < generators.size(); ++k) {
    std::vector<Complex> h(d * d, Complex{0.0, 0.0});
    double squares = 0.0;
    generators.for_each_entry(k, [&](std::size_t r, const SparseEntry& e) {
      // An anti-Hermitian generator is taken times -i, which changes nothing about what commutes
      // with it and lets one Hermitian method serve both kinds. The factor i is put back when the
      // result is written.
      const Complex z = kind == OperatorKind::Hermitian ? e.value : times_minus_i(e.value);
      h[r + e.column * d] = z;
      squares += squared_modulus(z);
    });
    // A zero generator commutes with everything, so it sets no condition, and it has no unit form.
    if (squares == 0.0) continue;
    const double norm = std::sqrt(squares);
    for (Complex& z : h) z = Complex{z.real() / norm, z.imag() / norm};
    hermitian.push_back(std::move(h));
  }
  std::vector<Complex> u(d * d, Complex{0.0, 0.0});
  // The seed is a constant, so the weights do not depend on anything outside the call.
  NormalNumbers normal(0x510E527FADE682D1ULL);
  // What commutes with every generator commutes with their combination, and so maps each of its
  // eigenspaces to itself. Without any nonzero generator the combination is zero, all eigenvalues
  // fall into one cluster, and the whole d x d space comes out as the commutant.
  for (const auto& h : hermitian) {
    const double c = normal.next();
    for (std::size_t e = 0; e < d * d; ++e) u[e] = add(u[e], scaled(h[e], c));
  }
  poll();
  // On return u no longer holds the combination but its eigenvectors, column by column; the
  // rotations below rely on that.
  const std::vector<double> lambda = blas::hermitian_eigen(scope, u, d);
  double largest = 0.0;
  for (double l : lambda) largest = std::max(largest, std::abs(l));
  // the unknowns: E_aa, (E_ab + E_ba) / sqrt 2, i (E_ab - E_ba) / sqrt 2 within each cluster
  struct Unknown {
    std::size_t a;
    std::size_t b;
    int kind;  // 0 diagonal, 1 symmetric, 2 antisymmetric
  };
  std::vector<Unknown> unknowns;
  // Relies on ascending eigenvalues and compares neighbours only, so a chain of close values forms
  // one cluster. A cluster of size b gives b * b real unknowns: for eigenvalues 1, 1, 3 the
  // clusters of size 2 and 1 give 4 + 1 = 5 instead of 9.
  for (std::size_t start = 0; start < d;) {
    std::size_t end = start + 1;
    while (end < d && lambda[end] - lambda[end - 1] <= kCluster * largest) ++end;
    for (std::size_t a = start; a < end; ++a) {
      unknowns.push_back({a, a, 0});
      for (std::size_t b = a + 1; b < end; ++b) {
        unknowns.push_back({a, b, 1});
        unknowns.push_back({a, b, 2});
      }
    }
    start = end;
  }
  const std::size_t s = unknowns.size();
  require_memory(s * s + square * s, sizeof(Complex));
  std::vector<Complex> gram(s * s, Complex{0.0, 0.0});
  std::vector<Complex> rotated(d * d);
  std::vector<Complex> temporary(d * d);
  // Column k will hold the bracket of the current generator with unknown k, flattened to d * d
  // entries; the buffer is refilled for each generator.
  std::vector<Complex> y(d * d * s);
  constexpr double kHalfSqrt2 = 0.7071067811865476;
  for (const auto& h : hermitian) {
    poll();
    // G' = U^H H U
    blas::gemm(scope, blas::Op::None, blas::Op::None, d, d, d, h.data(), d, u.data(), d,
               temporary.data(), d);
    blas::gemm(scope, blas::Op::Adjoint, blas::Op::None, d, d, d, u.data(), d, temporary.data(), d,
               rotated.data(), d);
    const auto g = [&](std::size_t r, std::size_t c) { return rotated[r + c * d]; };
    std::fill(y.begin(), y.end(), Complex{0.0, 0.0});
    for (std::size_t k = 0; k < s; ++k) {
      Complex* column = y.data() + k * d * d;
      const auto at = [&](std::size_t r, std::size_t c) -> Complex& { return column[r + c * d]; };
      // [G', E_ab] times f: column b gets f G'[:, a], row a loses f G'[b, :]
      const auto bracket_unit = [&](std::size_t a, std::size_t b, Complex f) {
        for (std::size_t r = 0; r < d; ++r) at(r, b) = add(at(r, b), multiply(f, g(r, a)));
        for (std::size_t c = 0; c < d; ++c) at(a, c) = subtract(at(a, c), multiply(f, g(b, c)));
      };
      const Unknown& x = unknowns[k];
      if (x.kind == 0) {
        bracket_unit(x.a, x.a, Complex{1.0, 0.0});
      } else if (x.kind == 1) {
        bracket_unit(x.a, x.b, Complex{kHalfSqrt2, 0.0});
        bracket_unit(x.b, x.a, Complex{kHalfSqrt2, 0.0});
      } else {
        // The opposite signs of the two imaginary factors keep this unknown Hermitian.
        bracket_unit(x.a, x.b, Complex{0.0, kHalfSqrt2});
        bracket_unit(x.b, x.a, Complex{0.0, -kHalfSqrt2});
      }
    }
    // the Gram matrix a block of columns at a time, polling in between
    for (std::size_t first = 0; first < s; first += kGramBlock) {
      poll();
      const std::size_t width = std::min(kGramBlock, s - first);
      // The last argument adds to `gram` instead of replacing it, so the sum runs over all
      // generators. For real weights c, the form c^T gram c is then the sum of the squared norms
      // of the brackets with X, and it vanishes exactly when X commutes with each generator. That
      // is why the null vectors are the commutant.
      blas::gemm(scope, blas::Op::Adjoint, blas::Op::None, s, width, d * d, y.data(), d * d,
                 y.data() + first * d * d, d * d, gram.data() + first * s, s, true);
    }
  }
  RealColumns real_gram(s, s);
  // The weights of the Hermitian unknowns are real, so only the real part of the Gram matrix
  // enters the form.
  for (std::size_t e = 0; e < s * s; ++e) real_gram.values[e] = gram[e].real();
  poll();
  const SymmetricEigen eigen = symmetric_eigen(scope, std::move(real_gram));
  SparseBasisBuilder builder(d);
  std::size_t count = 0;
  std::vector<Complex> b(d * d);
  // The eigenvalues ascend, so the last is the largest. The floor of 1 keeps the threshold above
  // zero when all brackets vanish, and the test on s avoids reading from an empty list.
  const double null = kNull * std::max(1.0, s > 0 ? eigen.values.back() : 0.0);
  for (std::size_t i = 0; i < s; ++i) {
    if (eigen.values[i] > null) continue;
    // Counted before the matrix is built, so a commutant that is too large is refused at the first
    // direction past max_dim.
    if (++count > max_dim) {
      reject_value("the commutant has more than max_dim = " + std::to_string(max_dim) +
                   " dimensions");
    }
    std::fill(b.begin(), b.end(), Complex{0.0, 0.0});
    // Adds up the unknowns with the eigenvector's entries as weights. The unknowns are
    // orthonormal, the eigenvectors are too, and the rotation by U preserves the inner product, so
    // the finished matrices need no further orthogonalisation.
    for (std::size_t k = 0; k < s; ++k) {
      const double c = eigen.vectors(k, i);
      if (c == 0.0) continue;
      const Unknown& x = unknowns[k];
      if (x.kind == 0) {
        b[x.a + x.a * d] = add(b[x.a + x.a * d], Complex{c, 0.0});
      } else if (x.kind == 1) {
        b[x.a + x.b * d] = add(b[x.a + x.b * d], Complex{c * kHalfSqrt2, 0.0});
        b[x.b + x.a * d] = add(b[x.b + x.a * d], Complex{c * kHalfSqrt2, 0.0});
      } else {
        b[x.a + x.b * d] = add(b[x.a + x.b * d], Complex{0.0, c * kHalfSqrt2});
        b[x.b + x.a * d] = add(b[x.b + x.a * d], Complex{0.0, -c * kHalfSqrt2});
      }
    }
    // X = U B U^H
    blas::gemm(scope, blas::Op::None, blas::Op::Adjoint, d, d, d, b.data(), d, u.data(), d,
               temporary.data(), d);
    blas::gemm(scope, blas::Op::None, blas::Op::None, d, d, d, u.data(), d, temporary.data(), d,
               rotated.data(), d);
    for (std::size_t r = 0; r < d; ++r) {
      for (std::size_t c = 0; c < d; ++c) {
        const Complex z = rotated[r + c * d];
        // Undoes the -i taken when the generators were read.
        builder.add(r, c, kind == OperatorKind::Hermitian ? z : times_i(z));
      }
    }
    builder.finish_matrix(kRoundingEntry);
  }
  return std::move(builder).build();
}

// The centre: the directions that the algebra and the commutant share, from the principal
// angles between the two orthonormal bases.
SparseBasis shared_directions(const SparseBasis& algebra, const SparseBasis& commutant,
                              const Poll& poll) {
  const std::size_t d = commutant.dimension();
  const std::size_t n = algebra.size();
  const std::size_t c = commutant.size();
  RealColumns overlaps(n, c);
  std::vector<Complex> dense(d * d);
  for (std::size_t k = 0; k < c; ++k) {
    poll();
    std::fill(dense.begin(), dense.end(), Complex{0.0, 0.0});
    // Stored row by row here, unlike the column-major buffers of commutant_matrices; the lookup
    // below uses the same layout.
    commutant.for_each_entry(
        k, [&](std::size_t r, const SparseEntry& e) { dense[r * d + e.column] = e.value; });
    for (std::size_t a = 0; a < n; ++a) {
      double sum = 0.0;
      algebra.for_each_entry(a, [&](std::size_t r, const SparseEntry& e) {
        sum += multiply(conjugate(e.value), dense[r * d + e.column]).real();
      });
      overlaps(a, k) = sum;
    }
  }
  const blas::ThreadScope scope;
  // The eigenvalues are the squared cosines of the principal angles, and an eigenvector gives the
  // weights of its direction in the commutant's basis. If the algebra is spanned by Z / sqrt 2 and
  // the commutant by I / sqrt 2 and Z / sqrt 2, the overlaps are (0, 1) and the eigenvalues 0 and
  // 1: only Z is shared. Both bases must be orthonormal for this to hold.
  const SymmetricEigen eigen = symmetric_eigen(
      scope, product(scope, blas::Op::Transpose, overlaps, blas::Op::None, overlaps));
  SparseBasisBuilder builder(d);
  for (std::size_t i = 0; i < c; ++i) {
    if (eigen.values[i] < 1.0 - kShared) continue;
    for (std::size_t k = 0; k < c; ++k) {
      const double w = eigen.vectors(k, i);
      if (w == 0.0) continue;
      commutant.for_each_entry(k, [&](std::size_t r, const SparseEntry& e) {
        builder.add(r, e.column, scaled(e.value, w));
      });
    }
    builder.finish_matrix(kRoundingEntry);
  }
  return std::move(builder).build();
}

// As for strings, a refused closure leaves the centre without a value and the commutant intact.
std::optional<SparseBasis> matrix_closure_or_none(const SparseBasis& generators,
                                                  std::size_t max_dim, const Poll& poll) {
  try {
    return lie_closure(generators, max_dim, poll);
  } catch (const InvalidArgument&) {
    return std::nullopt;
  }
}

SparseBasis matrices_of(const StringSums& sums, const StringForm& form, const Poll& poll) {
  std::size_t d = 1;
  for (std::size_t site = 0; site < sums.strings.sites(); ++site) {
    d *= sums.strings.d();
    // Tested after each factor, so the product stops growing long before it could overflow,
    // however many sites there are. Twelve qubits reach 4096 and pass; a thirteenth gives 8192 and
    // is refused.
    if (d > kLargestStringMatrix) {
      reject_value(
          "the commutant of sums of strings is found among their d^n x d^n matrices, "
          "here more than " +
          std::to_string(kLargestStringMatrix) + " x " + std::to_string(kLargestStringMatrix));
    }
  }
  return matrices_of_sums(form, sums, poll);
}

StringSums strings_of(const SparseBasis& matrices, const StringForm& form, std::size_t sites,
                      const Poll& poll) {
  // The sums refer to strings by id, so they must stay together with the set that is passed to the
  // conversion here.
  StringSums result{StringSet(sites, form.d), {}};
  result.sums = sums_of_matrices(form, matrices, result.strings, poll);
  return result;
}

}  // namespace

Commutant<StringSums> commutant(const StringSums& generators, const StringForm& form,
                                std::size_t max_dim, const Poll& poll) {
  // Both conditions are needed: a sum of several strings gives no single row of powers, and with a
  // composite d elimination can meet a pivot without an inverse, such as 2 mod 4.
  if (single_strings(generators) && prime(form.d)) {
    return commuting_strings(generators, form, max_dim, poll);
  }
  kind_of_sums(generators, form, "generators", "the generators mix");  // refuses mixed kinds
  const SparseBasis matrices = matrices_of(generators, form, poll);
  const Commutant<SparseBasis> found = commutant(matrices, max_dim, poll);
  const std::size_t sites = generators.strings.sites();
  StringSums basis = strings_of(found.generators, form, sites, poll);
  std::optional<StringSums> centre;
  if (found.centre) centre = strings_of(*found.centre, form, sites, poll);
  // The commutant is a linear space here, so the same basis serves as generators and as the full
  // list, and the exponent is its dimension.
  return {basis, basis, std::move(centre), false, basis.sums.size()};
}

Commutant<SparseBasis> commutant(const SparseBasis& generators, std::size_t max_dim,
                                 const Poll& poll) {
  const OperatorKind kind = kind_of_all(generators, "generators", "the generators mix");
  // Zero generators have no kind of their own, so the result is given as Hermitian matrices.
  const OperatorKind used = kind == OperatorKind::Zero ? OperatorKind::Hermitian : kind;
  SparseBasis found = commutant_matrices(generators, used, max_dim, poll);
  std::optional<SparseBasis> centre;
  if (kind == OperatorKind::Zero) {
    // Zero generators generate the zero algebra, so the centre is known to be empty; that is a
    // value, unlike a centre that could not be found.
    centre = SparseBasisBuilder(generators.dimension()).build();
  } else if (auto closure = matrix_closure_or_none(generators, max_dim, poll)) {
    centre = shared_directions(*closure, found, poll);
  }
  const std::size_t count = found.size();
  return {found, found, std::move(centre), false, count};
}

}  // namespace gorvu
