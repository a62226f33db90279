#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "core/blas.hpp"
#include "core/poll.hpp"
#include "decompose/adjoint_action.hpp"
#include "decompose/real_columns.hpp"

namespace gorvu {

// A numerical decision that a generic element left too close to call: another element decides.
struct NotGenericEnough : std::exception {
  const char* what() const noexcept override { return "not generic enough"; }
};

// The commuting elements offered as a Cartan subalgebra are not one: their centraliser is larger
// than their span (or the action sees them not commute).
struct NotMaximalTorus : std::exception {
  const char* what() const noexcept override { return "not a maximal torus"; }
};

// The Cartan subalgebra t of a compact algebra (the centraliser of a generic element h, centre
// included) and its root planes: the real 2-planes on which every ad_t, t in t, turns by the angle
// alpha(t) = <t, H_alpha>. Each root is oriented to be positive at h.
struct RootSpaces {
  RealColumns cartan;          // n x r, orthonormal
  RealColumns planes;          // n x 2m: columns 2p and 2p + 1, u and w, span root plane p
  RealColumns roots;           // r x m: H_alpha = [u, w] in the coordinates of `cartan`
  std::vector<double> height;  // r: h in those coordinates; <H_alpha, height> > 0 for every root

  std::size_t rank() const { return cartan.cols; }
  std::size_t plane_count() const { return roots.cols; }
};

// Generic elements tried before the roots are declared inseparable: each fails with a chance of
// about one in a hundred even for algebras of thousands of dimensions.
inline constexpr int kGenericAttempts = 5;

// Refuses (ValueError) an algebra whose roots no generic element told apart.
[[noreturn]] void reject_inseparable();

// attempt(seed) for the seeds of successive generic elements until one decides (throws no
// NotGenericEnough); refuses the algebra after kGenericAttempts.
template <typename Attempt>
auto with_generic_elements(Attempt attempt) {
  for (int k = 0;;) {
    try {
      return attempt(0x6A09E667F3BCC909ULL + static_cast<std::uint64_t>(k));
    } catch (const NotGenericEnough&) {
      if (++k == kGenericAttempts) reject_inseparable();
    }
  }
}

// Refuses (ValueError) an algebra from which a commutator of unit elements leaves by `outside`,
// more than rounding, and says so when `outside` is too close to rounding to tell.
void require_inside(double outside);

// From the generic element drawn with `seed`. Throws NotGenericEnough when a decision is too close
// to call for this element, and ValueError when the action leaves the algebra.
//
// With a `torus` (basis elements that commute with one another), the element is drawn in their
// span: when that span is a Cartan subalgebra, ad_h joins the coordinates only within the weight
// spaces, and -ad_h^2 is diagonalised block by block instead of whole. Throws NotMaximalTorus
// when the centraliser of h is larger than the torus.
RootSpaces root_spaces(const AdjointAction& algebra, std::uint64_t seed,
                       const std::vector<std::uint32_t>& torus, const blas::ThreadScope& scope,
                       const Poll& poll);

// An algebra whose basis is an orthonormal basis T_1 ... T_r of a Cartan subalgebra t and,
// beside it, blocks of basis elements that each ad_T_a maps into themselves (weight spaces): for
// single Pauli strings, the strings that anticommute with the same T_a.
class WeightBlocks {
 public:
  virtual ~WeightBlocks() = default;

  virtual std::size_t rank() const = 0;
  virtual std::size_t blocks() const = 0;
  virtual std::size_t size(std::size_t block) const = 0;

  // The b x b matrix of ad_x on the block, for x = sum_a x_a T_a.
  virtual RealColumns adjoint(std::size_t block, const std::vector<double>& x) const = 0;

  // How T_1 ... T_r turn the planes of the block, unit vectors u_p and w_p in columns 2p and
  // 2p + 1 of `planes`: alpha_a = <w_p, [T_a, u_p]> in column p of the r x m result, and in
  // `misfit` the squared norms of the parts of the [T_a, u_p] off the line of w_p, summed over a.
  virtual RealColumns turns(std::size_t block, const RealColumns& planes,
                            std::vector<double>& misfit) const = 0;
};

// The root planes of such an algebra, each within one block, found from the generic element of t
// drawn with `seed`, block by block.
struct BlockPlanes {
  std::vector<RealColumns> planes;  // per block: columns 2p and 2p + 1, u and w, span a plane
  std::vector<std::size_t> first;   // per block: the index of its first plane
  RealColumns roots;                // r x m, planes in order of blocks: [u, w] in t
  std::vector<double> height;       // r: h in t; <H_alpha, height> > 0 for every root
};

// Throws NotGenericEnough when a decision is too close to call for this element.
BlockPlanes block_root_planes(const WeightBlocks& algebra, std::uint64_t seed,
                              const blas::ThreadScope& scope, const Poll& poll);

}  // namespace gorvu
