#include <algorithm>
#include <cmath>
#include <optional>

#include "core/touched_vector.hpp"
#include "decompose/changed_basis_action.hpp"
#include "decompose/closedness.hpp"
#include "decompose/decompose.hpp"
#include "decompose/overlaps.hpp"
#include "decompose/real_columns.hpp"
#include "decompose/single_strings.hpp"
#include "decompose/tensor_action.hpp"
#include "decompose/unit_rules.hpp"
#include "operators/operator_kind.hpp"
#include "strings/product_terms.hpp"
#include "strings/strings.hpp"
#include "tensors/tensors.hpp"

namespace gorvu {

namespace {

using blas::Op;

// A structure constant of unit sums (at most 2) this small is rounding.
constexpr double kRoundingConstant = 1e-13;

// H = G for Hermitian sums, -iG for anti-Hermitian ones, each scaled to unit norm; a sum whose
// squared coefficients all underflow counts as zero and is left out, as for its kind.
StringSums hermitian_units(const StringSums& algebra, OperatorKind kind) {
  StringSums units{algebra.strings, {}};
  for (const StringSum& sum : algebra.sums) {
    double squares = 0.0;
    for (const Complex& c : sum.values) squares += squared_modulus(c);
    if (squares == 0.0) continue;
    const double norm = norm_of(sum);
    StringSum unit{sum.ids, {}};
    for (const Complex& c : sum.values) {
      unit.values.push_back(hermitian_form(kind, Complex{c.real() / norm, c.imag() / norm}));
    }
    units.sums.push_back(std::move(unit));
  }
  return units;
}

// The Gram matrix of unit sums from the strings they share; none when they are orthonormal.
std::optional<RealColumns> gram_unless_orthonormal(const StringSums& units, const Poll& poll) {
  const std::size_t n = units.sums.size();
  std::vector<PositionedEntry> entries;
  for (std::size_t k = 0; k < n; ++k) {
    const StringSum& sum = units.sums[k];
    for (std::size_t e = 0; e < sum.ids.size(); ++e) {
      entries.push_back({sum.ids[e], static_cast<std::uint32_t>(k), sum.values[e]});
    }
  }
  const auto overlaps = SharedPositions(std::move(entries)).overlaps(n, poll);
  if (std::all_of(overlaps.begin(), overlaps.end(),
                  [](const auto& entry) { return std::abs(entry.second) <= kOrthogonal; })) {
    return std::nullopt;
  }
  RealColumns gram(n, n);
  for (std::size_t k = 0; k < n; ++k) gram(k, k) = 1.0;
  for (const auto& [pair, overlap] : overlaps) {
    gram(pair / n, pair % n) = overlap;
    gram(pair % n, pair / n) = overlap;
  }
  return gram;
}

// Brackets i [A, S_j] of sums with the unit sums S_j, formed as strings (each string summed once)
// and read against the sums: their inner products g_k = <S_k, i [A, S_j]> through the sums that
// hold each string, and their whole squared norm.
class SumBrackets {
 public:
  SumBrackets(const StringSums& units, const StringForm& form, const Poll& poll)
      : units_(units),
        poll_(poll),
        phases_(phases_of(form)),
        seen_(units.strings),
        product_(seen_.blank_key()),
        start_(units.strings.size() + 1, 0) {
    for (const StringSum& sum : units.sums) {
      for (std::uint32_t id : sum.ids) ++start_[id + 1];
    }
    for (std::size_t u = 0; u + 1 < start_.size(); ++u) start_[u + 1] += start_[u];
    holders_.resize(start_.back());
    std::vector<std::size_t> next(start_.begin(), start_.end() - 1);
    for (std::size_t k = 0; k < units.sums.size(); ++k) {
      const StringSum& sum = units.sums[k];
      for (std::size_t e = 0; e < sum.ids.size(); ++e) {
        holders_[next[sum.ids[e]]++] = {k, conjugate(sum.values[e])};
      }
    }
  }

  // Forms i [A, S_j] for A given by `count` terms left(e) (KeyedTerm); then calls
  // overlap(k, g_k) for each sum S_k that shares a string with it (k repeated once per string)
  // and returns its whole squared norm.
  template <typename Left, typename Overlap>
  double bracket(std::size_t count, Left left, std::size_t j, Overlap overlap) {
    return bracket(count, left, j, overlap, [](std::uint32_t, Complex) {});
  }

  // The same, calling term(id, c) for each of its terms as well: ids from the units' set first,
  // then strings that no unit holds.
  template <typename Left, typename Overlap, typename Term>
  double bracket(std::size_t count, Left left, std::size_t j, Overlap overlap, Term term) {
    const StringSet& strings = units_.strings;
    const StringSum& right = units_.sums[j];
    work_ += count * right.ids.size() + 1;
    if (work_ >= kPollWork) {
      poll_();
      work_ = 0;
    }
    product_terms(
        strings, phases_, false, count, left, right.ids.size(),
        [&](std::size_t f) { return KeyedTerm{strings.key(right.ids[f]), right.values[f]}; },
        product_,
        [&](std::span<const Word> key, Complex value) {
          const std::uint32_t id = seen_.intern(key);
          if (id >= terms_.size()) {
            terms_.resize(2 * std::size_t{id} + 64);
            flagged_.resize(terms_.size());
          }
          if (!flagged_[id]) {
            flagged_[id] = 1;
            touched_.push_back(id);
          }
          terms_[id] = add(terms_[id], value);
        });
    double whole = 0.0;
    for (std::uint32_t id : touched_) {
      const Complex c = multiply(Complex{0.0, 1.0}, terms_[id]);
      whole += squared_modulus(c);
      term(id, c);
      if (id < strings.size()) {
        for (std::size_t e = start_[id]; e < start_[id + 1]; ++e) {
          overlap(holders_[e].sum, multiply(holders_[e].conjugate, c).real());
        }
      }
      terms_[id] = Complex{0.0, 0.0};
      flagged_[id] = 0;
    }
    touched_.clear();
    return whole;
  }

  // The terms of the unit sum S_k.
  auto terms_of(std::size_t k) const {
    return [this, k](std::size_t e) {
      const StringSum& sum = units_.sums[k];
      return KeyedTerm{units_.strings.key(sum.ids[e]), sum.values[e]};
    };
  }

 private:
  struct Holder {
    std::size_t sum;
    Complex conjugate;  // of its coefficient on the string
  };

  // products of strings between two polls
  static constexpr std::size_t kPollWork = std::size_t{1} << 16;

  const StringSums& units_;
  const Poll& poll_;
  std::size_t work_ = 0;
  std::vector<Complex> phases_;
  StringSet seen_;  // the sums' strings and those of brackets that leave them
  std::vector<Word> product_;
  std::vector<std::size_t> start_;  // the holders of string u: start_[u] ... start_[u + 1]
  std::vector<Holder> holders_;
  std::vector<Complex> terms_;
  std::vector<unsigned char> flagged_;
  std::vector<std::uint32_t> touched_;
};

// The structure constants of orthonormal unit sums, exact to rounding: f_ijk = <S_k, i [S_i, S_j]>
// for i < j, and -f for (j, i). Constants at rounding level of unit sums are left out, so that
// commuting elements stay unjoined.
TensorAction orthonormal_action(const StringSums& units, SumBrackets& brackets) {
  const std::size_t n = units.sums.size();
  std::vector<StructureConstant> upper;
  std::vector<double> f(n, 0.0);
  std::vector<unsigned char> flagged(n, 0);
  std::vector<std::uint32_t> touched;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      brackets.bracket(units.sums[i].ids.size(), brackets.terms_of(i), j,
                       [&](std::size_t k, double g) {
                         if (!flagged[k]) {
                           flagged[k] = 1;
                           touched.push_back(static_cast<std::uint32_t>(k));
                         }
                         f[k] += g;
                       });
      for (std::uint32_t k : touched) {
        if (std::abs(f[k]) > kRoundingConstant) {
          upper.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), k, f[k]});
        }
        f[k] = 0.0;
        flagged[k] = 0;
      }
      touched.clear();
    }
  }
  // every (i, j) and (j, i), grouped by i
  std::vector<std::size_t> start(n + 1, 0);
  for (const StructureConstant& c : upper) {
    ++start[c.i + 1];
    ++start[c.j + 1];
  }
  for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
  std::vector<StructureConstant> constants(start.back());
  for (const StructureConstant& c : upper) {
    constants[start[c.i]++] = c;
    constants[start[c.j]++] = {c.j, c.i, c.k, -c.f};
  }
  return TensorAction(n, std::move(constants));
}

// |b - sum_k y_k S_k| for b = i [h, S_j], y the coordinates of b's projection on the span: the
// inner products g themselves for orthonormal units, C C^T g through the orthonormal basis S C.
template <typename Left>
double residual_norm(const StringSums& units, SumBrackets& brackets, std::size_t count, Left left,
                     std::size_t j, const ChangedBasisAction* changed) {
  const std::size_t n = units.sums.size();
  std::vector<double> g(n, 0.0);
  std::vector<std::pair<std::uint32_t, Complex>> terms;
  brackets.bracket(
      count, left, j, [&](std::size_t k, double v) { g[k] += v; },
      [&](std::uint32_t id, Complex c) { terms.push_back({id, c}); });
  std::vector<double> y = g;
  if (changed != nullptr) {
    RealColumns column(n, 0);
    column.append(g.data());
    const RealColumns inner =
        product(changed->scope(), Op::Transpose, changed->to_spanning(), Op::None, column);
    y = product(changed->scope(), Op::None, changed->to_spanning(), Op::None, inner).values;
  }
  TouchedVector rest(units.strings.size());
  double beyond = 0.0;  // terms on strings that no unit holds
  for (const auto& [id, c] : terms) {
    if (id < units.strings.size()) {
      rest.add(id, c);
    } else {
      beyond += squared_modulus(c);
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (y[k] == 0.0) continue;
    const StringSum& sum = units.sums[k];
    for (std::size_t e = 0; e < sum.ids.size(); ++e)
      rest.add(sum.ids[e], scaled(sum.values[e], -y[k]));
  }
  double inside_span = 0.0;
  for (std::size_t id : rest.touched()) inside_span += squared_modulus(rest[id]);
  return std::sqrt(beyond + inside_span);
}

// For a generic unit h of the algebra, each i [h, S_j] as strings: its whole norm against the
// norm of its projection on the span, from the inner products g_k = <S_k, i [h, S_j]> (through
// the orthonormal basis Q = S C when S is not one: the projection's coordinates are C^T g).
void require_closed(const StringSums& units, SumBrackets& brackets,
                    const ChangedBasisAction* changed) {
  const std::size_t n = units.sums.size();
  const std::size_t r = changed != nullptr ? changed->dimension() : n;
  std::vector<double> y = generic_unit(r);
  if (changed != nullptr) {
    RealColumns x(r, 0);
    x.append(y.data());
    y = product(changed->scope(), Op::None, changed->to_spanning(), Op::None, x).values;
  }
  TouchedVector h(units.strings.size());
  for (std::size_t k = 0; k < n; ++k) {
    const StringSum& sum = units.sums[k];
    if (y[k] == 0.0) continue;
    for (std::size_t e = 0; e < sum.ids.size(); ++e) h.add(sum.ids[e], scaled(sum.values[e], y[k]));
  }
  const std::vector<std::size_t> h_ids(h.touched().begin(), h.touched().end());
  const auto h_terms = [&](std::size_t e) {
    return KeyedTerm{units.strings.key(static_cast<std::uint32_t>(h_ids[e])), h[h_ids[e]]};
  };
  RealColumns overlaps(n, changed != nullptr ? n : 1);  // g for each j, or for the last one
  std::vector<double> whole(n);
  std::vector<double> inside(n);
  for (std::size_t j = 0; j < n; ++j) {
    double* g = overlaps.column(changed != nullptr ? j : 0);
    std::fill(g, g + n, 0.0);
    whole[j] =
        brackets.bracket(h_ids.size(), h_terms, j, [&](std::size_t k, double v) { g[k] += v; });
    if (changed == nullptr) inside[j] = dot(g, g, n);
  }
  if (changed != nullptr) {
    const RealColumns projected =
        product(changed->scope(), Op::Transpose, changed->to_spanning(), Op::None, overlaps);
    for (std::size_t j = 0; j < n; ++j)
      inside[j] = dot(projected.column(j), projected.column(j), r);
  }
  require_brackets_inside(
      n, {[&](std::size_t j) { return whole[j]; }, [&](std::size_t j) { return inside[j]; },
          [&](std::size_t j) {
            return residual_norm(units, brackets, h_ids.size(), h_terms, j, changed);
          }});
}

// sum_k y_k S_k in the input's kind for the coefficients that coefficients(add) gives as
// add(k, y_k), terms of a unit sum at most kRoundingEntry left out as rounding. `total` is scratch
// over the units' strings, left clear.
template <typename Coefficients>
StringSum sum_of(const StringSums& units, Coefficients coefficients, OperatorKind kind,
                 TouchedVector& total) {
  coefficients([&](std::size_t k, double y) {
    const StringSum& sum = units.sums[k];
    for (std::size_t e = 0; e < sum.ids.size(); ++e) {
      total.add(sum.ids[e], scaled(sum.values[e], y));
    }
  });
  std::vector<std::size_t> ids(total.touched().begin(), total.touched().end());
  std::sort(ids.begin(), ids.end());
  StringSum out;
  for (std::size_t id : ids) {
    if (squared_modulus(total[id]) <= kRoundingEntry * kRoundingEntry) continue;
    out.ids.push_back(static_cast<std::uint32_t>(id));
    const Complex c = operator_form(kind, total[id]);
    out.values.push_back({c.real() + 0.0, c.imag() + 0.0});  // no signed zeros
  }
  total.clear();
  return out;
}

// The sums of the coefficients in each column.
std::vector<StringSum> sums_of(const StringSums& units, const RealColumns& coefficients,
                               OperatorKind kind) {
  TouchedVector total(units.strings.size());
  std::vector<StringSum> result;
  for (std::size_t p = 0; p < coefficients.cols; ++p) {
    const double* y = coefficients.column(p);
    result.push_back(sum_of(
        units,
        [&](auto add) {
          for (std::size_t k = 0; k < units.sums.size(); ++k) {
            if (y[k] != 0.0) add(k, y[k]);
          }
        },
        kind, total));
  }
  return result;
}

// The sums of sparse coordinates.
std::vector<StringSum> sums_of(const StringSums& units,
                               const std::vector<SparseCoordinates>& coefficients,
                               OperatorKind kind, const Poll& poll) {
  TouchedVector total(units.strings.size());
  PollEvery every(poll);
  std::vector<StringSum> result;
  for (const SparseCoordinates& y : coefficients) {
    result.push_back(sum_of(
        units,
        [&](auto add) {
          for (std::size_t e = 0; e < y.index.size(); ++e) add(y.index[e], y.value[e]);
        },
        kind, total));
    every.step(y.index.size());
  }
  return result;
}

// The d^n x d^n matrices, when they cost less than the strings. The string route forms every
// pair of terms of every pair of elements, (sum of terms)^2 / 2 string products of tens of
// nanoseconds each; the matrix route n d^n x d^n products of d^3n multiply-adds of a nanosecond or
// less for each action of a generic element, of which it takes a few. Long sums on few sites go
// through matrices, single strings and long chains stay strings; the matrices' coordinates (n d^2n
// doubles) must also fit in a gigabyte.
bool matrices_pay(const StringSums& algebra) {
  double dimension = 1.0;
  for (std::size_t site = 0; site < algebra.strings.sites(); ++site) {
    dimension *= static_cast<double>(algebra.strings.d());
  }
  const double n = static_cast<double>(algebra.sums.size());
  if (n * dimension * dimension * sizeof(double) > 0x1p30) return false;
  double terms = 0.0;
  for (const StringSum& sum : algebra.sums) terms += static_cast<double>(sum.ids.size());
  return n * dimension * dimension * dimension < terms * terms / 2.0;
}

// The parts found among the d^n x d^n matrices, as sums of strings orthonormal under
// Re tr(X^H Y) / d^n.
StringComponents decompose_as_matrices(const StringSums& algebra, const StringForm& form,
                                       const Poll& poll) {
  const SparseBasis matrices = matrices_of_sums(form, algebra, poll);
  // orthonormal under Re tr(X^H Y) as matrices: sqrt(d^n) times that as strings
  const double scale = std::sqrt(static_cast<double>(matrices.dimension()));
  StringComponents result{algebra.strings, {}};
  for (Component<SparseBasis>& part : decompose(matrices, poll)) {
    std::vector<StringSum> sums = sums_of_matrices(form, part.basis, result.strings, poll);
    for (StringSum& sum : sums) {
      for (Complex& value : sum.values) value = scaled(value, scale);
    }
    result.parts.push_back({std::move(part.type), part.dim, part.rank, std::move(sums)});
  }
  return result;
}

}  // namespace

StringComponents decompose(const StringSums& algebra, const StringForm& form, const Poll& poll) {
  const OperatorKind kind = kind_of_sums(algebra, form, "algebra", "the algebra mixes");
  if (kind == OperatorKind::Zero) return {algebra.strings, {}};
  if (matrices_pay(algebra)) return decompose_as_matrices(algebra, form, poll);
  const blas::ThreadScope scope;
  const StringSums units = hermitian_units(algebra, kind);
  if (auto parts = decompose_single_strings(units, form, scope, poll)) {
    StringComponents result{algebra.strings, {}};
    for (Component<std::vector<SparseCoordinates>>& part : *parts) {
      result.parts.push_back(
          {std::move(part.type), part.dim, part.rank, sums_of(units, part.basis, kind, poll)});
    }
    return result;
  }
  SumBrackets brackets(units, form, poll);
  // orthonormal sums: their constants are inner products; any others: least squares through the
  // structure tensor of the spanning set, read in an orthonormal basis of its span
  std::optional<TensorAction> spanning;
  std::optional<ChangedBasisAction> changed;
  if (const std::optional<RealColumns> gram = gram_unless_orthonormal(units, poll)) {
    spanning.emplace(tensor_action_of(units.sums.size(), structure_tensor(units, form, poll),
                                      OperatorKind::Hermitian));
    if (auto change = orthonormalising_change(scope, *gram, kOrthogonal, kDependent)) {
      changed.emplace(*spanning, std::move(*change), *gram, scope);
    }
  }
  if (!spanning) spanning.emplace(orthonormal_action(units, brackets));
  require_closed(units, brackets, changed ? &*changed : nullptr);
  const AdjointAction& action = changed ? static_cast<const AdjointAction&>(*changed) : *spanning;
  StringComponents result{algebra.strings, {}};
  // an orthonormal basis of single strings holds a Cartan subalgebra of strings
  const std::vector<std::uint32_t> torus =
      changed ? std::vector<std::uint32_t>{} : spanning->commuting_elements();
  for (Component<std::vector<double>>& part : decompose(action, scope, poll, torus)) {
    RealColumns coordinates(action.dimension(), part.dim);
    coordinates.values = std::move(part.basis);
    if (changed) {
      coordinates = product(scope, Op::None, changed->to_spanning(), Op::None, coordinates);
    }
    result.parts.push_back(
        {std::move(part.type), part.dim, part.rank, sums_of(units, coordinates, kind)});
  }
  return result;
}

}  // namespace gorvu
