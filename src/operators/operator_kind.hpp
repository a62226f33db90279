#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/complex.hpp"
#include "core/poll.hpp"
#include "core/sparse_basis.hpp"
#include "strings/string_form.hpp"
#include "strings/string_set.hpp"

namespace gorvu {

enum class OperatorKind { Zero, Hermitian, AntiHermitian };

// The routines of the algebra work with Hermitian operators: H = G for Hermitian ones and H = -iG
// for anti-Hermitian ones (whose bracket [A, B] then reads i [H_A, H_B]); results go back to the
// operators' kind as G = H or G = iH. Both are exact: a factor i only moves the parts.
inline Complex hermitian_form(OperatorKind kind, Complex g) {
  return kind == OperatorKind::AntiHermitian ? times_minus_i(g) : g;
}
inline Complex operator_form(OperatorKind kind, Complex h) {
  return kind == OperatorKind::AntiHermitian ? times_i(h) : h;
}

// How a set of matrices is read as a real Lie algebra, of Hermitian matrices under i[A, B] or of
// anti-Hermitian ones under [A, B]: the kind they share, Zero when every matrix is zero. A matrix
// of neither kind, or two matrices of different kinds, are refused with a ValueError that names
// them as `name`[k] and says that `subject` (e.g. "the generators mix") mixes the kinds.
OperatorKind kind_of_all(const SparseBasis& matrices, const std::string& name,
                         const std::string& subject, const Poll& poll = kNoPoll);

// The same rules for operators held in any form.
// The kind of one operator G from the squares of |G|, |G - G^H| and |G + G^H|: Zero for zero,
// else Hermitian (anti-Hermitian) when |G - G^H| (|G + G^H|) is at most 1e-10 |G|; refused,
// naming it `item`, when neither.
OperatorKind kind_from_norms(double norm, double hermitian, double anti, const std::string& item);
// The kind that `count` operators share, kind_of(k, name[k]) each.
OperatorKind common_kind(
    std::size_t count,
    const std::function<OperatorKind(std::size_t k, const std::string& item)>& kind_of,
    const std::string& name, const std::string& subject);

// The kind that sums of strings share, by the rules of kind_of_all: a sum is Hermitian or
// anti-Hermitian as the matrix it stands for, and refused with ValueError naming it `name`[k] when
// it is neither or when two kinds meet ("`subject` Hermitian and anti-Hermitian matrices").
OperatorKind kind_of_sums(const StringSums& sums, const StringForm& form, const std::string& name,
                          const std::string& subject);

// A power of two that brings the largest part of matrix k near 1 (1 for the zero matrix).
// Multiplying by it is exact, so squares of the scaled entries neither overflow nor vanish at any
// scale, and what depends on a matrix's direction only comes out the same, bit for bit, at every
// scale. The kind above is decided on the scaled entries.
double unit_scale(const SparseBasis& matrices, std::size_t k);

}  // namespace gorvu
