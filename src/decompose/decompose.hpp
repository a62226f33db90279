#pragma once

// decompose: which compact Lie algebra a basis spans. Its centre and its simple ideals with their
// types, found from a Cartan subalgebra, the roots and their Dynkin diagram, for an algebra given
// through its adjoint action in orthonormal coordinates (adjoint_action.hpp) or by Hermitian or
// anti-Hermitian matrices or by sums of Pauli or qudit strings. Uses core, strings (values), the
// kinds and coordinates of operators, and the structure tensors of tensors.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/blas.hpp"
#include "core/matrix.hpp"
#include "core/poll.hpp"
#include "core/sparse_basis.hpp"
#include "decompose/adjoint_action.hpp"
#include "operators/operator_list.hpp"
#include "strings/string_form.hpp"
#include "strings/string_set.hpp"

namespace gorvu {

// One part of the algebra: the centre ("u(1)", "u(1)^c") or a simple ideal ("su(k)", "so(k)",
// "sp(k)", "g2", "f4", "e6", "e7", "e8"), with an orthonormal basis held as `Elements`.
template <typename Elements>
struct Component {
  std::string type;
  std::size_t dim;
  std::size_t rank;
  Elements basis;
};

// The name of a centre of dimension c: "u(1)", "u(1)^c".
std::string centre_name(std::size_t c);

// Orders the simple ideals parts[first ...] largest first: by dimension, then rank, then name.
template <typename Elements>
void order_ideals(std::vector<Component<Elements>>& parts, std::size_t first) {
  std::stable_sort(parts.begin() + static_cast<std::ptrdiff_t>(first), parts.end(),
                   [](const auto& a, const auto& b) {
                     if (a.dim != b.dim) return a.dim > b.dim;
                     if (a.rank != b.rank) return a.rank > b.rank;
                     return a.type < b.type;
                   });
}

// The parts of the algebra, centre first, then the simple ideals largest first; each basis holds
// `dim` columns of coordinates (n x dim, column-major). Fails with ValueError when the action
// leaves the algebra or its roots cannot be told apart. Basis elements that commute with one
// another (`torus`) are tried first as a Cartan subalgebra, whose weight spaces are small when the
// basis is made of them (single strings); when they are not one, a generic element decides.
std::vector<Component<std::vector<double>>> decompose(const AdjointAction& algebra,
                                                      const blas::ThreadScope& scope,
                                                      const Poll& poll,
                                                      const std::vector<std::uint32_t>& torus = {});

// The same for the real span of Hermitian (bracket i[A, B]) or anti-Hermitian (bracket [A, B])
// matrices, with bases of the matrices' kind, orthonormal under Re tr(X^H Y). Matrices of mixed
// or of neither kind, and a span not closed under the bracket, are refused with ValueError. A
// sparse orthonormal basis goes through its structure constants and its parts stay sparse, any
// other goes through d x d products.
std::vector<Component<SparseBasis>> decompose(const SparseBasis& algebra, const Poll& poll);

// The same for the real span of sums of strings, Hermitian (bracket i[A, B]) or anti-Hermitian
// (bracket [A, B]): the action comes from the structure tensor of the sums, closedness is checked
// from their brackets as strings, and the parts are sums of the input's strings, of its kind,
// orthonormal under Re tr(X^H Y) / d^n. Long sums on few sites, whose products pair by pair cost
// more than the d^n x d^n matrices', go through those matrices. The errors are those of matrices.
struct StringComponents {
  StringSet strings;
  std::vector<Component<std::vector<StringSum>>> parts;
};
StringComponents decompose(const StringSums& algebra, const StringForm& form, const Poll& poll);

// Either, the parts' bases in the algebra's kind (for strings, each on a copy of its set).
std::vector<Component<OperatorList>> decompose(const OperatorList& algebra, const Poll& poll);

}  // namespace gorvu
