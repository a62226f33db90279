#pragma once

#include <cstddef>
#include <vector>

#include "core/blas.hpp"
#include "core/matrix.hpp"
#include "core/sparse_basis.hpp"
#include "decompose/adjoint_action.hpp"
#include "decompose/real_columns.hpp"
#include "operators/hermitian_coordinates.hpp"
#include "operators/operator_kind.hpp"

namespace gorvu {

// The real span of Hermitian matrices under i[A, B] (anti-Hermitian ones G are read as H = -iG,
// for which [G1, G2] = i (i [H1, H2])), in an orthonormal basis under Re tr(X^H Y), an invariant
// inner product. Brackets are formed as d x d matrix products through BLAS, in blocks.
class MatrixAction final : public AdjointAction {
 public:
  // The matrices' span: each is taken relative to its norm, and directions whose share of the
  // Gram matrix is below rounding are dependent.
  MatrixAction(const SparseBasis& matrices, OperatorKind kind, const blas::ThreadScope& scope,
               const Poll& poll);

  std::size_t dimension() const override { return basis_.cols; }
  double adjoint(const std::vector<double>& x, std::vector<double>& matrix,
                 const Poll& poll) const override;
  std::vector<double> brackets(const BracketPairs& pairs, const Poll& poll) const override;

  // The matrices, of the input's kind, of the k columns of `coordinates`.
  std::vector<ComplexMatrix> matrices(const RealColumns& coordinates) const;

 private:
  // The d x d matrix (column-major) of Hermitian coordinates.
  void to_matrix(const double* coordinates, Complex* matrix) const;
  // The Hermitian coordinates of i (P - P^H).
  void bracket_coordinates(const Complex* product, double* coordinates) const;
  // `into` (n x k, from column `offset` on) gets the coordinates of i [x, v_p] for the k columns of
  // hermitian coordinates v; returns the largest part of one outside the span.
  double project_brackets(const std::vector<Complex>& x, const double* v, std::size_t k,
                          double* into, const Poll& poll) const;
  RealColumns lift(const double* coordinates, std::size_t k) const;
  // brackets() of k columns on each side, one pair at a time.
  std::vector<double> brackets_of_columns(const double* u, const double* w, std::size_t k,
                                          const Poll& poll) const;

  const blas::ThreadScope& scope_;
  OperatorKind kind_;
  HermitianCoordinates space_;
  RealColumns basis_;  // d^2 x n Hermitian coordinates, orthonormal columns
};

}  // namespace gorvu
