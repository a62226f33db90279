#pragma once

#include <cstddef>
#include <string>

#include "core/sparse_basis.hpp"

namespace gorvu {

enum class OperatorKind { Zero, Hermitian, AntiHermitian };

// How a set of matrices is read as a real Lie algebra, of Hermitian matrices under i[A, B] or of
// anti-Hermitian ones under [A, B]: the kind they share, Zero when every matrix is zero. A matrix
// of neither kind, or two matrices of different kinds, are refused with a ValueError that names
// them as `name`[k] and says that `subject` (e.g. "the generators mix") mixes the kinds.
OperatorKind kind_of_all(const SparseBasis& matrices, const std::string& name,
                         const std::string& subject);

// A power of two that brings the largest part of matrix k near 1 (1 for the zero matrix).
// Multiplying by it is exact, so squares of the scaled entries neither overflow nor vanish at any
// scale, and what depends on a matrix's direction only comes out the same, bit for bit, at every
// scale. The kind above is decided on the scaled entries.
double unit_scale(const SparseBasis& matrices, std::size_t k);

}  // namespace gorvu
