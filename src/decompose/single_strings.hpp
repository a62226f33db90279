#pragma once

// decompose for a basis of single Pauli strings, in time near the size of its answer: a set of
// commuting strings of the basis is a Cartan subalgebra, each other string a sum of root vectors
// whose roots its anticommutation with those strings fixes, and the root planes lie in the small
// blocks of strings that anticommute alike. Nothing n x n is formed.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/blas.hpp"
#include "core/poll.hpp"
#include "decompose/decompose.hpp"
#include "strings/string_form.hpp"
#include "strings/string_set.hpp"

namespace gorvu {

// A vector of coordinates over a basis by its non-zero entries.
struct SparseCoordinates {
  std::vector<std::uint32_t> index;
  std::vector<double> value;
};

// The parts of the real span of unit sums (Hermitian, each of norm 1) as decompose names them,
// with orthonormal bases in coordinates over the sums; none when the sums are not distinct single
// Pauli strings on at most 32 sites, whose span the general route then decides. A span not closed
// under i[A, B] is refused with the ValueError of the general route, measured the same way.
std::optional<std::vector<Component<std::vector<SparseCoordinates>>>> decompose_single_strings(
    const StringSums& units, const StringForm& form, const blas::ThreadScope& scope,
    const Poll& poll);

}  // namespace gorvu
