#pragma once

// closure: the Lie algebra that matrices or sums of strings generate, through one closing loop over
// the operator models. Uses core, strings (values) and operators.

#include <cstddef>
#include <optional>

#include "core/poll.hpp"
#include "core/sparse_basis.hpp"
#include "operators/operator_list.hpp"
#include "strings/string_form.hpp"
#include "strings/string_set.hpp"

namespace gorvu {

// An orthonormal basis, under Re tr(X^H Y), of the smallest real vector space that contains the
// generators and is closed under the commutator: [A, B] for anti-Hermitian generators, i [A, B] for
// Hermitian ones, so that the basis is of the generators' kind. Its first matrices span the
// generators, in their order. Generators that mix the two kinds, or are of neither, are refused;
// so is an algebra of more than max_dim dimensions. The basis comes by its non-zero entries.
SparseBasis lie_closure(const SparseBasis& generators, std::optional<std::size_t> max_dim,
                        const Poll& poll);

// The same for sums of strings, orthonormal under Re tr(A^H B) / d^n. The result's set holds the
// generators' strings and those the brackets met.
StringSums lie_closure(const StringSums& generators, const StringForm& form,
                       std::optional<std::size_t> max_dim, const Poll& poll);

// Either, in the generators' own kind.
OperatorList lie_closure(const OperatorList& generators, std::optional<std::size_t> max_dim,
                         const Poll& poll);

}  // namespace gorvu
