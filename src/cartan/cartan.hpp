#pragma once

// cartan: symmetric spaces and symmetries of a Lie algebra of operators. The split g = k + m of
// an involution, a maximal abelian subalgebra a of m, the KAK decomposition H = K h K^H of an
// element of m, and the commutant of a set of operators. For Hermitian or anti-Hermitian matrices
// and for sums of Pauli or qudit strings, in the real coordinates of their kind (operators).
// Uses core, operators, closure, strings and decompose (dense real columns).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/poll.hpp"
#include "core/sparse_basis.hpp"
#include "operators/operator_list.hpp"
#include "strings/strings.hpp"

namespace gorvu {

// The standard involutions, on x in u(N) (x = iH for a Hermitian H): EvenOdd
// (x -> Y...Y conj(x) Y...Y: k holds the Pauli strings with an odd number of letters other than
// I), Concurrence, AI and CI (x -> conj(x) = -x^T: k holds the strings with an odd number of Y),
// AII (x -> J conj(x) J^T), AIII and BDI (x -> I_pq x I_pq), CII (x -> K_pq x K_pq), DIII
// (x -> J x J^T; A, BD and C name the same map), with J = [[0, 1], [-1, 0]] in blocks of N / 2,
// I_pq = diag(1_p, -1_q) and K_pq = diag(1_p, -1_q, 1_p, -1_q). On 2^n x 2^n matrices and Pauli
// strings, `wire` puts J = iY, I_pq = Z (AIII, BDI) and K_pq = Z (CII) on one qubit; without it
// the qubit is 0 (1 for CII), as the block forms with p = q are.
enum class NamedInvolution { EvenOdd, Concurrence, AI, AII, AIII, BDI, CI, CII, DIII };

struct Involution {
  NamedInvolution name;
  std::optional<std::size_t> p;  // matrices: the sizes of the blocks of I_pq and K_pq
  std::optional<std::size_t> q;
  std::optional<std::size_t> wire;
};

// The involution of a name ("even_odd", "concurrence", "AI", ..., "DIII", "A", "BD", "C"), or
// none.
std::optional<NamedInvolution> involution_named(const std::string& name);

// The images theta(g_j) of the elements g_j of an algebra under a named involution, appended
// after them: the result holds the algebra's elements, then their images. Refuses an involution
// that does not apply to the form (ValueError).
StringSums with_images(const StringSums& algebra, const StringForm& form,
                       const Involution& involution);
SparseBasis with_images(const SparseBasis& algebra, const Involution& involution);

template <typename Operators>
struct CartanSplit {
  Operators k;
  Operators m;
};

// The split of the real span of the first `count` operators (any spanning set, Hermitian or
// anti-Hermitian) under the involution whose images of those operators follow them: orthonormal
// bases of the +1 space k and of the -1 space m, of the operators' kind. An element of the basis
// that the involution maps to plus or minus itself keeps its terms. Refused with ValueError when
// an image leaves the span, when the map is not an involution preserving the inner product, or
// when [k, k] in k, [k, m] in m or [m, m] in k fails (the message says which).
CartanSplit<StringSums> cartan_decomposition(const StringSums& algebra_and_images,
                                             std::size_t count, const StringForm& form,
                                             const Poll& poll);
CartanSplit<SparseBasis> cartan_decomposition(const SparseBasis& algebra_and_images,
                                              std::size_t count, const Poll& poll);

// A maximal abelian subalgebra a of m for operators that hold k (the first `k_count`) and then m:
// orthonormal bases of a and of the rest of m (its orthogonal complement in m). Elements of m's
// basis are taken into a as they are while they commute with those taken; the centraliser of a in
// m then certifies that a is maximal, or supplies what is missing. Refused with ValueError when
// [m, m] leaves k.
template <typename Operators>
struct HorizontalSplit {
  Operators a;
  Operators rest;
};
HorizontalSplit<StringSums> horizontal_cartan_subalgebra(const StringSums& k_and_m,
                                                         std::size_t k_count,
                                                         const StringForm& form, const Poll& poll);
HorizontalSplit<SparseBasis> horizontal_cartan_subalgebra(const SparseBasis& k_and_m,
                                                          std::size_t k_count, const Poll& poll);

// H = K h K^H for operators that hold H, then k (`k_count` of them), then a: kappa in k and h in a
// with K = exp(i kappa) for Hermitian operators (exp(kappa) for anti-Hermitian ones). `residual`
// is |Ad_K h - H| / |H|, recomputed from kappa and h.
template <typename Operator>
struct KakResult {
  Operator kappa;  // one operator
  Operator h;
  double residual;
  std::size_t iterations;
};
KakResult<StringSums> kak(const StringSums& operators, std::size_t k_count, const StringForm& form,
                          const Poll& poll);
KakResult<SparseBasis> kak(const SparseBasis& operators, std::size_t k_count, const Poll& poll);

// The operators that commute with every generator, and the centre of the Lie algebra the
// generators generate (its intersection with that algebra), both orthonormal and of the
// generators' kind. For single strings (prime d) the commuting strings are a subgroup of the
// strings, found over F_d: `generators` holds a basis of it (every commuting string is a product
// of powers of these, up to a phase), whose size is d^exponent, exponent = 2n - rank; `basis`
// lists all of them when there are at most `max_dim`. For anything else the commutant is found
// among the d x d operators (d^n for strings): `generators` and `basis` both hold it, refused
// with ValueError above `max_dim`. The centre needs the algebra, closed up to `max_dim`
// dimensions.
template <typename Operators>
struct Commutant {
  Operators generators;
  std::optional<Operators> basis;
  std::optional<Operators> centre;  // none when the algebra passes max_dim dimensions
  bool single_strings;              // the commuting strings: dim = d^exponent
  std::size_t exponent;             // 2n - rank for single strings; else dim itself
};
Commutant<StringSums> commutant(const StringSums& generators, const StringForm& form,
                                std::size_t max_dim, const Poll& poll);
Commutant<SparseBasis> commutant(const SparseBasis& generators, std::size_t max_dim,
                                 const Poll& poll);

// Each of the above for either kind of operators, the results in the operators' kind.
OperatorList with_images(const OperatorList& algebra, const Involution& involution);
CartanSplit<OperatorList> cartan_decomposition(const OperatorList& algebra_and_images,
                                               std::size_t count, const Poll& poll);
HorizontalSplit<OperatorList> horizontal_cartan_subalgebra(const OperatorList& k_and_m,
                                                           std::size_t k_count, const Poll& poll);
KakResult<OperatorList> kak(const OperatorList& operators, std::size_t k_count, const Poll& poll);
Commutant<OperatorList> commutant(const OperatorList& generators, std::size_t max_dim,
                                  const Poll& poll);

}  // namespace gorvu
