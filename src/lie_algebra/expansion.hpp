#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "common/matrix.hpp"

namespace gorvu {

// Called between blocks of work; it may throw to abandon a long computation.
using Poll = std::function<void()>;

enum class PairProduct { Commutator, AntiCommutator };

struct Coefficient {
  std::uint64_t index;
  Complex value;
};

// Receives, for one pair (i, j), the coefficients of its target that are not negligible, in
// increasing index order.
using PairSink = std::function<void(std::size_t i, std::size_t j, std::span<const Coefficient>)>;

// Expands the commutator B_i B_j - B_j B_i of every pair i < j, or the anti-commutator
// B_i B_j + B_j B_i of every pair i <= j (less I/d when i == j), in the basis itself by
// minimum-norm least squares. The basis is factored once: an orthogonal sparse basis is projected
// entry by entry, any other through one projector matrix applied to blocks of targets with BLAS.
// `system` comes from stack_basis; every basis matrix must be d x d with d * d > 0.
void expand_pair_products(const Basis& basis, const ComplexMatrix& system, PairProduct kind,
                          const Poll& poll, const PairSink& sink);

// The failure for a target that is not finite although the basis is.
[[noreturn]] void fail_non_finite_target(PairProduct kind, std::size_t i, std::size_t j);

}  // namespace gorvu
