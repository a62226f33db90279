#pragma once

#include <cstddef>
#include <vector>

#include "core/blas.hpp"
#include "decompose/adjoint_action.hpp"
#include "decompose/real_columns.hpp"

namespace gorvu {

// The action of an algebra in orthonormal coordinates, from its action on the coefficients of a
// spanning set S (n elements, perhaps dependent or not orthonormal): the orthonormal basis is
// Q = S C, and an element sum_k y_k S_k has the coordinates P y in it, P = C^T G for the Gram
// matrix G of S.
class ChangedBasisAction final : public AdjointAction {
 public:
  // `spanning` outlives the action; `to_spanning` is C (n x r).
  ChangedBasisAction(const AdjointAction& spanning, RealColumns to_spanning,
                     const RealColumns& gram, const blas::ThreadScope& scope);

  std::size_t dimension() const override { return to_spanning_.cols; }
  double adjoint(const std::vector<double>& x, std::vector<double>& matrix,
                 const Poll& poll) const override;
  std::vector<double> brackets(const BracketPairs& pairs, const Poll& poll) const override;

  // C and P.
  const RealColumns& to_spanning() const { return to_spanning_; }
  const blas::ThreadScope& scope() const { return scope_; }

 private:
  // C v for the k columns of v, and P y for the k columns of y.
  RealColumns spanning_of(const double* v, std::size_t k) const;
  std::vector<double> coordinates_of(const std::vector<double>& y, std::size_t k) const;

  const AdjointAction& spanning_;
  const blas::ThreadScope& scope_;
  RealColumns to_spanning_;
  RealColumns from_spanning_;
};

}  // namespace gorvu
