/*
 * Carries an adjoint action on the coefficients of a spanning set over to coordinates in an
 * orthonormal basis. Arguments pass through C into coefficients, the wrapped action brackets them
 * there, and P brings the result back. P is formed once, in the constructor, and serves each later
 * call.
 */
#include "decompose/changed_basis_action.hpp"

#include <algorithm>

namespace gorvu {

using blas::Op;

// P is computed from the member to_spanning_, as the parameter has been moved from by then; this
// relies on to_spanning_ being declared before from_spanning_. `scope` is held by reference and
// must outlive the action too.
ChangedBasisAction::ChangedBasisAction(const AdjointAction& spanning, RealColumns to_spanning,
                                       const RealColumns& gram, const blas::ThreadScope& scope)
    : spanning_(spanning),
      scope_(scope),
      to_spanning_(std::move(to_spanning)),
      from_spanning_(product(scope, Op::Transpose, to_spanning_, Op::None, gram)) {}

RealColumns ChangedBasisAction::spanning_of(const double* v, std::size_t k) const {
  RealColumns columns(dimension(), k);
  std::copy(v, v + dimension() * k, columns.values.begin());
  return product(scope_, Op::None, to_spanning_, Op::None, columns);
}

std::vector<double> ChangedBasisAction::coordinates_of(const std::vector<double>& y,
                                                       std::size_t k) const {
  RealColumns columns(to_spanning_.rows, k);
  std::copy(y.begin(), y.end(), columns.values.begin());
  return product(scope_, Op::None, from_spanning_, Op::None, columns).values;
}

double ChangedBasisAction::adjoint(const std::vector<double>& x, std::vector<double>& matrix,
                                   const Poll& poll) const {
  // The size of the spanning set, not dimension(): ad is n x n, and the products below shrink it
  // to r x r.
  const std::size_t n = to_spanning_.rows;
  RealColumns ad(n, n);
  const double outside = spanning_.adjoint(spanning_of(x.data(), 1).values, ad.values, poll);
  poll();
  // P ad_(Cx) C
  matrix = product(scope_, Op::None, from_spanning_, Op::None,
                   product(scope_, Op::None, ad, Op::None, to_spanning_))
               .values;
  // Measured on the brackets with the spanning elements, not with the orthonormal ones.
  return outside;
}

std::vector<double> ChangedBasisAction::brackets(const BracketPairs& pairs,
                                                 const Poll& poll) const {
  const std::size_t k = pairs.count;
  // A shared left column is converted once, and the flag is passed on so that the wrapped action
  // does not read k columns from it.
  const RealColumns left = spanning_of(pairs.left, pairs.shared_left ? 1 : k);
  const RealColumns right = spanning_of(pairs.right, k);
  const BracketPairs moved{left.values.data(), right.values.data(), k, pairs.shared_left};
  return coordinates_of(spanning_.brackets(moved, poll), k);
}

}  // namespace gorvu
