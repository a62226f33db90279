#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>

#include "core/failure.hpp"
#include "core/memory.hpp"
#include "core/norms.hpp"
#include "strings/strings.hpp"

namespace gorvu {

namespace {

// d^n, or nothing when it does not fit in 62 bits.
std::optional<std::size_t> dimension_of(std::uint32_t d, std::size_t sites) {
  std::uint64_t dimension = 1;
  for (std::size_t k = 0; k < sites; ++k) {
    if (!checked_multiply(dimension, d, dimension) || dimension > (std::uint64_t{1} << 62)) {
      return std::nullopt;
    }
  }
  return dimension;
}

// The coefficient of `id` in the written letters, from its coefficient of W(a, b).
Complex written(const StringForm& form, const StringSet& strings, std::uint32_t id, Complex c) {
  return multiply(c, conjugate(weyl_factor(form, strings, id)));
}

// The site matrices X^a Z^b that are met, each formed once when first asked for: all d^2 of the
// qudit form would take d^3 memory and time whatever the sum holds.
class SiteMatrices {
 public:
  explicit SiteMatrices(const StringForm& form) : form_(form) {
    if (form.letters == Letters::Pauli) {
      pauli_ = site_matrices(form);
    } else {
      phases_ = clock_phases(form.d);
    }
  }

  const Monomial& get(std::uint32_t a, std::uint32_t b) {
    if (form_.letters == Letters::Pauli) return pauli_[2 * a + b];
    auto [place, fresh] = formed_.try_emplace(std::uint64_t{a} * form_.d + b);
    if (fresh) place->second = clock_and_shift_power(phases_, a, b);
    return place->second;
  }

 private:
  StringForm form_;
  std::vector<Monomial> pauli_;
  std::vector<Complex> phases_;
  std::unordered_map<std::uint64_t, Monomial> formed_;
};

// The entries of X^a Z^b along its columns c = 0 ... d - 1, for b = 0 ... d - 1 in turn: row
// (c + a) mod d holds, column c, exactly what clock_and_shift_power(phases, a, b) holds there
// (1 for b = 0, then the clock's phase at c multiplied in once per power of Z).
class ColumnPowers {
 public:
  ColumnPowers(const std::vector<Complex>& phases, std::size_t c, bool shifted)
      : phase_(phases[c]), shifted_(shifted) {}

  // The entry for the next power b, starting at 0.
  Complex next() {
    const std::size_t b = b_++;
    if (b == 0) return Complex{1.0, 0.0};
    z_ = b == 1 ? phase_ : add(Complex{0.0, 0.0}, multiply(z_, phase_));
    return shifted_ ? add(Complex{0.0, 0.0}, multiply(Complex{1.0, 0.0}, z_)) : z_;
  }

 private:
  Complex phase_;
  bool shifted_;
  std::size_t b_ = 0;
  Complex z_{1.0, 0.0};
};

}  // namespace

CompressedRows matrix_of_sum(const StringForm& form, const StringSet& strings, const StringSum& sum,
                             const Poll& poll) {
  const std::size_t n = strings.sites();
  const std::size_t d = strings.d();
  const auto dimension = dimension_of(strings.d(), n);
  if (!dimension) throw std::bad_alloc();
  const std::size_t terms = sum.ids.size();
  std::uint64_t entries = 0;
  if (!checked_multiply(*dimension, std::max<std::size_t>(terms, 1), entries)) {
    throw std::bad_alloc();
  }
  require_memory(entries, sizeof(Complex) + sizeof(std::int64_t));
  SiteMatrices sites(form);
  // per term, the site matrix of every site
  std::vector<const Monomial*> factors(terms * n);
  std::vector<Complex> coefficients(terms);
  for (std::size_t e = 0; e < terms; ++e) {
    const auto key = strings.key(sum.ids[e]);
    for (std::size_t k = 0; k < n; ++k) {
      factors[e * n + k] = &sites.get(strings.x_power(key, k), strings.z_power(key, k));
    }
    coefficients[e] = written(form, strings, sum.ids[e], sum.values[e]);
  }
  CompressedRows matrix;
  matrix.dimension = *dimension;
  matrix.row_start.reserve(*dimension + 1);
  matrix.row_start.push_back(0);
  std::vector<std::size_t> digits(n, 0);  // of the row, site 0 first
  std::vector<std::pair<std::int64_t, Complex>> row;
  for (std::size_t r = 0; r < *dimension; ++r) {
    if (r % 4096 == 0) poll();
    row.clear();
    for (std::size_t e = 0; e < terms; ++e) {
      std::size_t column = 0;
      Complex value = coefficients[e];
      for (std::size_t k = 0; k < n; ++k) {
        const Monomial& factor = *factors[e * n + k];
        column = column * d + factor.column[digits[k]];
        value = multiply(value, factor.value[digits[k]]);
      }
      row.emplace_back(static_cast<std::int64_t>(column), value);
    }
    std::sort(row.begin(), row.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    for (std::size_t e = 0; e < row.size();) {
      Complex total = row[e].second;
      std::size_t next = e + 1;
      for (; next < row.size() && row[next].first == row[e].first; ++next) {
        total = add(total, row[next].second);
      }
      if (total != Complex{0.0, 0.0}) {
        matrix.columns.push_back(row[e].first);
        matrix.values.push_back(total);
      }
      e = next;
    }
    matrix.row_start.push_back(static_cast<std::int64_t>(matrix.values.size()));
    for (std::size_t k = n; k-- > 0;) {
      if (++digits[k] < d) break;
      digits[k] = 0;
    }
  }
  return matrix;
}

StringSums strings_of_matrix(const StringForm& form, const SparseBasis& matrix, const Poll& poll) {
  const std::size_t dimension = matrix.dimension();
  const std::size_t d = form.d;
  std::size_t n = 0;
  for (std::size_t power = 1; power < dimension; power *= d) ++n;
  if (n == 0 || dimension_of(form.d, n) != dimension) {
    reject_value("a matrix of shape (" + std::to_string(dimension) + ", " +
                 std::to_string(dimension) + ") is not one of " + std::to_string(d) + "^n x " +
                 std::to_string(d) + "^n for a number of sites n >= 1");
  }
  // Pauli letters: P[(a * 2 + b) * 2 + c] = conj of the entry of letter (a, b) in column c
  std::vector<Complex> pauli;
  if (form.letters == Letters::Pauli) {
    const std::vector<Monomial> sites = site_matrices(form);
    pauli.resize(8);
    for (std::size_t ab = 0; ab < 4; ++ab) {
      for (std::size_t r = 0; r < 2; ++r) {
        pauli[ab * 2 + sites[ab].column[r]] = conjugate(sites[ab].value[r]);
      }
    }
  }
  const std::vector<Complex> phases =
      form.letters == Letters::Qudit ? clock_phases(d) : std::vector<Complex>{};
  // for small d, the conjugated entries of every column at once, T[(s * d + c) * d + b] with s
  // whether a > 0: a dense matrix meets them all many times over
  constexpr std::size_t kTabledUpTo = 256;
  std::vector<Complex> tabled;
  if (form.letters == Letters::Qudit && d <= kTabledUpTo) {
    tabled.resize(2 * d * d);
    for (std::size_t sc = 0; sc < 2 * d; ++sc) {
      ColumnPowers powers(phases, sc % d, sc >= d);
      for (std::size_t b = 0; b < d; ++b) tabled[sc * d + b] = conjugate(powers.next());
    }
  }
  // the entries by shift: digits a_k = r_k - c_k mod d
  struct Entry {
    std::size_t shift;
    std::size_t column;
    Complex value;
  };
  // Entries far from 1 are brought near it by a power of two, exactly, so that the norm below
  // neither overflows nor vanishes; the terms get the power back at the end.
  double largest = 0.0;
  for (std::size_t r = 0; r < dimension; ++r) {
    for (const SparseEntry& e : matrix.row(0, r)) {
      largest = std::max({largest, std::abs(e.value.real()), std::abs(e.value.imag())});
    }
  }
  const double factor =
      largest > 0x1p-200 && largest < 0x1p200 ? 1.0 : unit_scale_of_largest(largest);
  std::vector<Entry> entries;
  double squared_norm = 0.0;
  for (std::size_t r = 0; r < dimension; ++r) {
    if (r % 4096 == 0) poll();
    for (const SparseEntry& e : matrix.row(0, r)) {
      std::size_t shift = 0;
      for (std::size_t place = dimension / d, rest_r = r, rest_c = e.column; place > 0;
           place /= d) {
        const std::size_t rk = rest_r / place % d;
        const std::size_t ck = rest_c / place % d;
        shift = shift * d + (rk + d - ck) % d;
      }
      const Complex value = factor == 1.0 ? e.value : scaled(e.value, factor);
      entries.push_back({shift, e.column, value});
      squared_norm += squared_modulus(value);
    }
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
    return x.shift < y.shift || (x.shift == y.shift && x.column < y.column);
  });
  const double kept_above = 1e-13 * std::sqrt(squared_norm / static_cast<double>(dimension));
  const double scale = 1.0 / static_cast<double>(dimension);
  require_memory(dimension, sizeof(Complex) + 2);
  std::vector<Complex> values(dimension);
  std::vector<char> held(dimension, 0);       // whether a position of `values` is in `touched`
  std::vector<char> line_held(dimension, 0);  // whether a line's first position is in `lines`
  std::vector<std::size_t> touched;
  std::vector<std::size_t> lines;
  std::vector<Complex> along(d);
  std::vector<Complex> totals(d);
  StringSums result{StringSet(n, form.d), {StringSum{}}};
  std::vector<Word> key = result.strings.blank_key();
  std::vector<std::size_t> shift_digits(n);
  const auto touch = [&](std::size_t z) {
    if (!held[z]) {
      held[z] = 1;
      touched.push_back(z);
    }
  };
  for (std::size_t first = 0; first < entries.size();) {
    poll();
    const std::size_t shift = entries[first].shift;
    std::size_t last = first;
    for (; last < entries.size() && entries[last].shift == shift; ++last) {
      values[entries[last].column] = entries[last].value;
      touch(entries[last].column);
    }
    first = last;
    for (std::size_t k = n, rest = shift; k-- > 0; rest /= d) shift_digits[k] = rest % d;
    // along each site in turn: sum over the column digit c of conj(F_(a, b)[c]) v[c], for every
    // b; zeros add nothing to a sum that starts at +0, so only the entries that are not zero are
    // met, in the order of c. Until the entries fill a d-th of the values, only the lines that
    // hold one are met, found through `line_held`.
    bool dense = false;
    for (std::size_t k = 0, stride = dimension / d; k < n; ++k, stride /= d) {
      const std::size_t a = shift_digits[k];
      const auto transform = [&](std::size_t line_start) {
        Complex* line = values.data() + line_start;
        for (std::size_t c = 0; c < d; ++c) along[c] = line[c * stride];
        std::fill(totals.begin(), totals.end(), Complex{0.0, 0.0});
        for (std::size_t c = 0; c < d; ++c) {
          if (along[c] == Complex{0.0, 0.0}) continue;
          if (form.letters == Letters::Pauli) {
            for (std::size_t b = 0; b < 2; ++b) {
              totals[b] = add(totals[b], multiply(pauli[(a * 2 + b) * 2 + c], along[c]));
            }
            continue;
          }
          if (!tabled.empty()) {
            const Complex* row = tabled.data() + ((a > 0 ? d : 0) + c) * d;
            for (std::size_t b = 0; b < d; ++b) {
              totals[b] = add(totals[b], multiply(row[b], along[c]));
            }
            continue;
          }
          ColumnPowers powers(phases, c, a > 0);
          for (std::size_t b = 0; b < d; ++b) {
            totals[b] = add(totals[b], multiply(conjugate(powers.next()), along[c]));
          }
        }
        for (std::size_t b = 0; b < d; ++b) line[b * stride] = totals[b];
      };
      dense = dense || touched.size() >= dimension / d;
      if (dense) {
        for (std::size_t outer = 0; outer < dimension; outer += stride * d) {
          for (std::size_t inner = 0; inner < stride; ++inner) transform(outer + inner);
        }
        continue;
      }
      lines.clear();
      for (std::size_t z : touched) {
        const std::size_t line_start = z - (z / stride % d) * stride;
        if (!line_held[line_start]) {
          line_held[line_start] = 1;
          lines.push_back(line_start);
        }
      }
      for (std::size_t line_start : lines) {
        line_held[line_start] = 0;
        transform(line_start);
        for (std::size_t b = 0; b < d; ++b) touch(line_start + b * stride);
      }
    }
    for (std::size_t z : touched) held[z] = 0;
    if (dense) {
      touched.resize(dimension);
      for (std::size_t z = 0; z < dimension; ++z) touched[z] = z;
    } else {
      std::sort(touched.begin(), touched.end());
    }
    for (std::size_t z : touched) {
      const Complex c = scaled(values[z], scale);
      values[z] = Complex{0.0, 0.0};
      if (!(std::sqrt(squared_modulus(c)) > kept_above)) continue;
      for (std::size_t k = n, rest = z; k-- > 0; rest /= d) {
        result.strings.set_site(key, k, static_cast<std::uint32_t>(shift_digits[k]),
                                static_cast<std::uint32_t>(rest % d));
      }
      const std::uint32_t id = result.strings.intern(key);
      result.sums[0].ids.push_back(id);
      const Complex term = multiply(c, weyl_factor(form, result.strings, id));
      result.sums[0].values.push_back(factor == 1.0 ? term : scaled(term, 1.0 / factor));
    }
    touched.clear();
  }
  return result;
}

SparseBasis matrices_of_sums(const StringForm& form, const StringSums& sums, const Poll& poll) {
  const auto dimension = dimension_of(sums.strings.d(), sums.strings.sites());
  if (!dimension) throw std::bad_alloc();
  SparseBasisBuilder builder(*dimension);
  for (const StringSum& sum : sums.sums) {
    const CompressedRows rows = matrix_of_sum(form, sums.strings, sum, poll);
    for (std::size_t r = 0; r < rows.dimension; ++r) {
      for (auto e = rows.row_start[r]; e < rows.row_start[r + 1]; ++e) {
        builder.add(r, static_cast<std::size_t>(rows.columns[e]), rows.values[e]);
      }
    }
    builder.finish_matrix();
  }
  return std::move(builder).build();
}

std::vector<StringSum> sums_of_matrices(const StringForm& form, const SparseBasis& matrices,
                                        StringSet& strings, const Poll& poll) {
  std::vector<StringSum> result;
  for (std::size_t k = 0; k < matrices.size(); ++k) {
    SparseBasisBuilder builder(matrices.dimension());
    matrices.for_each_entry(
        k, [&](std::size_t r, const SparseEntry& e) { builder.add(r, e.column, e.value); });
    builder.finish_matrix();
    const StringSums part = strings_of_matrix(form, std::move(builder).build(), poll);
    StringSum sum;
    for (const StringSum& s : part.sums) {
      for (std::size_t e = 0; e < s.ids.size(); ++e) {
        sum.ids.push_back(strings.intern(part.strings.key(s.ids[e])));
        sum.values.push_back(s.values[e]);
      }
    }
    merge_terms(sum);
    result.push_back(std::move(sum));
  }
  return result;
}

}  // namespace gorvu
