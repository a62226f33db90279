#pragma once

#include <cstddef>
#include <variant>

#include "core/sparse_basis.hpp"
#include "strings/string_form.hpp"
#include "strings/string_set.hpp"

namespace gorvu {

// Sums of strings of one set, with the form they are written in.
struct SumsOfStrings {
  StringSums sums;
  StringForm form;
};

// Operators as the caller gave them: d x d matrices by their non-zero entries, or sums of strings.
// The routines of the algebra (closure, tensors, coordinates, decompose) take one and answer in
// the same kind.
using OperatorList = std::variant<SparseBasis, SumsOfStrings>;

inline std::size_t operator_count(const OperatorList& operators) {
  if (const auto* matrices = std::get_if<SparseBasis>(&operators)) return matrices->size();
  return std::get<SumsOfStrings>(operators).sums.sums.size();
}

// The terms (non-zero entries, or strings) that the operators hold: what a walk over them costs.
inline double term_count(const OperatorList& operators) {
  if (const auto* matrices = std::get_if<SparseBasis>(&operators)) {
    return static_cast<double>(matrices->nonzeros());
  }
  double terms = 0.0;
  for (const StringSum& sum : std::get<SumsOfStrings>(operators).sums.sums) {
    terms += static_cast<double>(sum.ids.size());
  }
  return terms;
}

}  // namespace gorvu
