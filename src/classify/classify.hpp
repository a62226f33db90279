#pragma once

// classify: which Lie algebra a set of generators produces, as the types, dimensions and ranks of
// its centre and simple ideals, with no basis. Generators that are single Pauli strings are
// classified from their anticommutation graph over F2 (pauli_graph.hpp), in time polynomial in
// the number of strings and sites; any other generators, and the cases that the graph method
// does not cover, are closed and decomposed. Uses core, operators, closure and decompose.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "classify/count.hpp"
#include "core/poll.hpp"
#include "core/sparse_basis.hpp"
#include "operators/operator_list.hpp"
#include "strings/string_form.hpp"
#include "strings/string_set.hpp"

namespace gorvu {

// `copies` equal parts: the centre ("u(1)", "u(1)^c") or a simple ideal named as decompose names
// it. Dimensions and ranks are counts of any size.
struct AlgebraPart {
  std::string type;
  Count dim;
  Count rank;
  std::uint64_t copies = 1;
};

// The parts in decompose's order: the centre first, then the simple ideals by dimension, then
// rank, descending, then type.
using Classification = std::vector<AlgebraPart>;

// The algebra that sums of strings generate, with lie_closure's rules and errors: the graph
// method when every generator is a single Pauli string, else lie_closure (bounded by max_dim) and
// decompose.
Classification classify(const StringSums& generators, const StringForm& form,
                        std::optional<std::size_t> max_dim, const Poll& poll);

// The algebra that Hermitian or anti-Hermitian matrices generate: lie_closure and decompose.
Classification classify(const SparseBasis& generators, std::optional<std::size_t> max_dim,
                        const Poll& poll);

// Either.
Classification classify(const OperatorList& generators, std::optional<std::size_t> max_dim,
                        const Poll& poll);

// Orders parts as Classification says.
void sort_parts(Classification& parts);

}  // namespace gorvu
