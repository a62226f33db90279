#include <algorithm>
#include <cmath>
#include <new>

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
  const std::vector<Monomial> sites = site_matrices(form);
  // per term, the site matrix of every site
  std::vector<const Monomial*> factors(terms * n);
  std::vector<Complex> coefficients(terms);
  for (std::size_t e = 0; e < terms; ++e) {
    const auto key = strings.key(sum.ids[e]);
    for (std::size_t k = 0; k < n; ++k) {
      factors[e * n + k] = &sites[strings.x_power(key, k) * d + strings.z_power(key, k)];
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
  // F[(a * d + b) * d + c] = conj of the entry of X^a Z^b in column c
  const std::vector<Monomial> sites = site_matrices(form);
  std::vector<Complex> conjugates(d * d * d);
  for (std::size_t ab = 0; ab < d * d; ++ab) {
    for (std::size_t r = 0; r < d; ++r) {
      conjugates[ab * d + sites[ab].column[r]] = conjugate(sites[ab].value[r]);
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
  std::sort(entries.begin(), entries.end(),
            [](const Entry& x, const Entry& y) { return x.shift < y.shift; });
  const double kept_above = 1e-13 * std::sqrt(squared_norm / static_cast<double>(dimension));
  const double scale = 1.0 / static_cast<double>(dimension);
  require_memory(dimension, 2 * sizeof(Complex));
  std::vector<Complex> values(dimension);
  std::vector<Complex> along(d);
  StringSums result{StringSet(n, form.d), {StringSum{}}};
  std::vector<Word> key = result.strings.blank_key();
  std::vector<std::size_t> shift_digits(n);
  for (std::size_t first = 0; first < entries.size();) {
    poll();
    const std::size_t shift = entries[first].shift;
    std::fill(values.begin(), values.end(), Complex{0.0, 0.0});
    std::size_t last = first;
    for (; last < entries.size() && entries[last].shift == shift; ++last) {
      values[entries[last].column] = entries[last].value;
    }
    first = last;
    for (std::size_t k = n, rest = shift; k-- > 0; rest /= d) shift_digits[k] = rest % d;
    // along each site in turn: sum over the column digit c of conj(F_(a, b)[c]) v[c], for every b
    for (std::size_t k = 0, stride = dimension / d; k < n; ++k, stride /= d) {
      const Complex* table = conjugates.data() + shift_digits[k] * d * d;
      for (std::size_t outer = 0; outer < dimension; outer += stride * d) {
        for (std::size_t inner = 0; inner < stride; ++inner) {
          Complex* line = values.data() + outer + inner;
          for (std::size_t c = 0; c < d; ++c) along[c] = line[c * stride];
          for (std::size_t b = 0; b < d; ++b) {
            Complex total{0.0, 0.0};
            for (std::size_t c = 0; c < d; ++c) {
              total = add(total, multiply(table[b * d + c], along[c]));
            }
            line[b * stride] = total;
          }
        }
      }
    }
    for (std::size_t z = 0; z < dimension; ++z) {
      const Complex c = scaled(values[z], scale);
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
  }
  return result;
}

}  // namespace gorvu
