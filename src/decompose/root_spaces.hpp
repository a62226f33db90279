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

}  // namespace gorvu
