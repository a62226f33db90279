#pragma once

#include <cstdint>

#include "common/matrix.hpp"

namespace gorvu {

// The generalized Gell-Mann matrix lambda(j, k) in dimension d, indices counted from 1.
ComplexMatrix gellmann_matrix(std::uint64_t j, std::uint64_t k, std::uint64_t d);

// The d^2 - 1 matrices i * lambda(j, k) in the order (j, k), k fastest: a traceless anti-Hermitian
// basis of su(d). Empty for d < 2.
Basis gen_gellmann(std::uint64_t d);

}  // namespace gorvu
