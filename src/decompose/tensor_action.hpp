#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decompose/adjoint_action.hpp"
#include "operators/operator_kind.hpp"
#include "tensors/tensors.hpp"

namespace gorvu {

// One real structure constant: [e_i, e_j] has coefficient f on e_k.
struct StructureConstant {
  std::uint32_t i;
  std::uint32_t j;
  std::uint32_t k;
  double f;
};

// An algebra given by its real structure constants in an orthonormal basis (every (i, j) and
// (j, i) listed). Each product costs one pass over the constants, with the k vectors of a block
// side by side so that the inner loop runs over contiguous values. It cannot see brackets that
// leave the algebra: adjoint() reports none.
class TensorAction final : public AdjointAction {
 public:
  TensorAction(std::size_t n, std::vector<StructureConstant> constants)
      : n_(n), constants_(std::move(constants)) {}

  std::size_t dimension() const override { return n_; }

  // Basis elements that commute with one another, taken greedily in order until no other commutes
  // with them all: for a basis of single strings, a Cartan subalgebra, as the centraliser of such
  // strings is spanned by the basis strings that commute with them.
  std::vector<std::uint32_t> commuting_elements() const;
  double adjoint(const std::vector<double>& x, std::vector<double>& matrix,
                 const Poll& poll) const override;
  std::vector<double> brackets(const BracketPairs& pairs, const Poll& poll) const override;
  // One pass over the constants that land on `rows` only.
  std::vector<double> brackets_at(const double* u, const double* w, std::size_t k,
                                  const std::vector<std::uint32_t>& rows,
                                  const Poll& poll) const override;

 private:
  std::size_t n_;
  std::vector<StructureConstant> constants_;
};

// The action of a basis of n elements of one kind from its structure tensor T, [B_i, B_j] =
// sum_k T_ijk B_k: f = Re T for anti-Hermitian elements, f = -Im T for Hermitian ones under
// i [B_i, B_j]. The basis need not be orthonormal.
TensorAction tensor_action_of(std::size_t n, const CoefficientTensor& tensor, OperatorKind kind);

}  // namespace gorvu
