#pragma once

// expansion: the least-squares engine. It expands products of basis matrices in the basis (the
// monomial, sparse or dense route) and targets that other code forms (target_expansion.hpp, and the
// sparse projection over any coordinates). Uses core only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "core/complex.hpp"
#include "core/poll.hpp"
#include "core/sparse_basis.hpp"
#include "core/touched_vector.hpp"

namespace gorvu {

enum class PairProduct { Commutator, AntiCommutator };

// How a basis is expanded in: the monomial route (one entry per row, products as compositions of
// maps), the sparse route (products from non-zero entries, the sparse projection) or the dense
// route (BLAS). Automatic picks one by the basis; a forced route that does not accept the basis
// fails.
enum class Route { Automatic, Monomial, Sparse, Dense };
const char* route_name(Route route);
// A forced route that does not accept the basis: bad input (ValueError).
[[noreturn]] void fail_route(Route route);

// The route the engine takes is its own choice. A build for the engine's tests (GORVU_TEST_HOOKS)
// can force one on the calling thread while a ForcedRoute lives, so that every route is checked
// against an independent solve; a shipped build has no such switch.
#ifdef GORVU_TEST_HOOKS
Route forced_route();
class ForcedRoute {
 public:
  explicit ForcedRoute(Route route);
  ~ForcedRoute();
  ForcedRoute(const ForcedRoute&) = delete;
  ForcedRoute& operator=(const ForcedRoute&) = delete;

 private:
  Route previous_;
};
#else
constexpr Route forced_route() { return Route::Automatic; }
#endif

struct Coefficient {
  std::uint64_t index;
  Complex value;
};

// Receives the coefficients of one pair that are not negligible, in increasing index order.
using PairSink = std::function<void(std::size_t i, std::size_t j, std::span<const Coefficient>)>;

// Whether the sparse routes pay for this basis: one entry per row (a product costs d operations,
// against d^3 dense), or at most a quarter of the entries non-zero; denser bases are better served
// by BLAS.
bool sparse_routes_pay(const SparseBasis& basis);

// Expands B_i B_j - B_j B_i for every pair i < j, or B_i B_j + B_j B_i (less I/d when i == j) for
// every pair i <= j, in the basis itself: the minimum-norm least-squares coefficients, where
// singular values of the basis up to rank_tolerance(d * d, N) times the largest count as zero.
// The sink hears of every pair with a coefficient that is not negligible, in the order (i, then
// j). Every entry of the basis must be finite; a product that overflows ends the call with an
// internal failure naming the pair. Returns the route taken.
Route expand_pair_products(const SparseBasis& basis, PairProduct kind, const Poll& poll,
                           const PairSink& sink);

// The relative bound below which singular values count as zero for an m x n system: the double
// rounding unit times the larger dimension. The rounding unit alone lets the rounding noise of a
// linearly dependent basis decide its rank, and the coefficients then carry that noise amplified;
// this bound covers the rounding of the decomposition itself.
double rank_tolerance(std::size_t m, std::size_t n);

// Both parts at most 1e-8 in magnitude (bounds included); NaN is never negligible.
bool is_negligible(Complex z);

// Coefficients whose modulus is provably below this are left out without being computed: a tenth
// of the negligibility threshold, so that rounding cannot carry them across it.
inline constexpr double kProvablyNegligible = 1e-9;

// Whether a target of norm `norm` that is c B_k + R, |R| = rest, counts as the one term c B_k for a
// basis matrix B_k that overlaps no other: R must be rounding of the target, and small enough that
// the least-squares coefficients it adds elsewhere (at most |R| over the smallest singular value of
// the basis) are provably negligible.
inline bool is_single_term_rest(double rest, double norm, double smallest_singular_value) {
  constexpr double kSingleTermResidual = 1e-11;
  return rest <= kSingleTermResidual * norm &&
         rest <= kProvablyNegligible * smallest_singular_value;
}

// I/d: what the anti-commutator of a matrix with itself gives up on every diagonal entry.
inline Complex identity_share(std::size_t d) { return {1.0 / static_cast<double>(d), 0.0}; }

// The target of the pair (i, j) in a touched vector over the d * d positions (which it must leave
// empty): B_i B_j - B_j B_i, or B_i B_j + B_j B_i less I/d when i == j, formed from the non-zero
// entries and checked to be finite.
void form_pair_target(const SparseBasis& basis, PairProduct kind, std::size_t i, std::size_t j,
                      TouchedVector& target);

// A product that overflowed ends the call with an internal failure naming the pair.
void require_finite_target(PairProduct kind, std::size_t i, std::size_t j,
                           std::span<const Complex> values);
void require_finite_target(PairProduct kind, std::size_t i, std::size_t j,
                           const TouchedVector& target);

// Pairs between two polls on the sparse routes: a few milliseconds of work.
inline constexpr std::size_t kPairsBetweenPolls = 4096;

}  // namespace gorvu
