/*
 * Chooses how the pair products of a basis are expanded and holds the rules that the routes share.
 * The choice rests on the shape of the basis, on a route forced for the thread, and on whether a
 * sparse projection can be built; exactly one route then feeds the sink. The helpers keep the
 * routes consistent: one cut-off for negligible coefficients, one rank tolerance, and one way to
 * form a pair's target and check it for overflow.
 */
#include "expansion/pair_expansion.hpp"

#include <algorithm>
#include <cfloat>
#include <string>

#include "core/blas.hpp"
#include "core/failure.hpp"
#include "expansion/dense_route.hpp"
#include "expansion/monomial_route.hpp"
#include "expansion/sparse_projection.hpp"
#include "expansion/sparse_route.hpp"

namespace gorvu {

namespace {

constexpr double kNegligible = 1e-8;

}  // namespace

double rank_tolerance(std::size_t m, std::size_t n) {
  // The 1 keeps the tolerance positive for an empty system. For d = 4 and N = 15, m is 16 and the
  // bound is 16 * 2^-53, about 1.8e-15.
  return static_cast<double>(std::max<std::size_t>({m, n, 1})) * (DBL_EPSILON / 2);
}

bool is_negligible(Complex z) {
  // The parts are tested separately, so 1e-8 + 1e-8i counts as negligible though its modulus is
  // about 1.4e-8.
  return std::abs(z.real()) <= kNegligible && std::abs(z.imag()) <= kNegligible;
}

namespace {

[[noreturn]] void fail_non_finite_target(PairProduct kind, std::size_t i, std::size_t j) {
  const char* what = kind == PairProduct::Commutator ? "commutator" : "anti-commutator";
  fail(std::string("a product overflowed: the ") + what + " of basis matrices " +
       std::to_string(i) + " and " + std::to_string(j) + " holds a non-finite value");
}

}  // namespace

void require_finite_target(PairProduct kind, std::size_t i, std::size_t j,
                           std::span<const Complex> values) {
  if (!std::all_of(values.begin(), values.end(), is_finite)) fail_non_finite_target(kind, i, j);
}

void require_finite_target(PairProduct kind, std::size_t i, std::size_t j,
                           const TouchedVector& target) {
  // Only touched positions can hold a product, so the scan need not visit all d * d.
  for (std::size_t p : target.touched()) {
    if (!is_finite(target[p])) fail_non_finite_target(kind, i, j);
  }
}

void form_pair_target(const SparseBasis& basis, PairProduct kind, std::size_t i, std::size_t j,
                      TouchedVector& target) {
  const bool commutator = kind == PairProduct::Commutator;
  add_product(basis, i, basis, j, target, [](Complex z) { return z; });
  if (commutator) {
    add_product(basis, j, basis, i, target, [](Complex z) { return negated(z); });
  } else {
    add_product(basis, j, basis, i, target, [](Complex z) { return z; });
  }
  if (!commutator && i == j) {
    const std::size_t d = basis.dimension();
    // adding -0 to the imaginary part leaves it as it is, as subtracting 0 would
    const Complex share = identity_share(d);
    // Position r * d + r is the diagonal in row-major order: for d = 2, positions 0 and 3 each
    // receive -0.5.
    for (std::size_t r = 0; r < d; ++r) target.add(r * d + r, {-share.real(), -0.0});
  }
  // Checked after both products are summed, which also catches the NaN left when two infinities
  // cancel.
  require_finite_target(kind, i, j, target);
}

const char* route_name(Route route) {
  switch (route) {
    case Route::Monomial:
      return "monomial";
    case Route::Sparse:
      return "sparse";
    case Route::Dense:
      return "dense";
    case Route::Automatic:
      break;
  }
  return "automatic";
}

void fail_route(Route route) {
  reject_value(std::string("the ") + route_name(route) + " route does not accept this basis");
}

#ifdef GORVU_TEST_HOOKS
namespace {
thread_local Route forced = Route::Automatic;
}  // namespace

Route forced_route() { return forced; }
// Saving the previous route lets forced scopes nest, provided they end in reverse order.
ForcedRoute::ForcedRoute(Route route) : previous_(forced) { forced = route; }
ForcedRoute::~ForcedRoute() { forced = previous_; }
#endif

bool sparse_routes_pay(const SparseBasis& basis) {
  const std::size_t m = basis.dimension() * basis.dimension();
  // The Pauli basis for d = 2 has 8 non-zeros against a limit of 4 * 4 / 4 = 4, so it qualifies
  // only through the row-monomial test.
  return is_row_monomial(basis) || basis.nonzeros() <= m * basis.size() / 4;
}

Route expand_pair_products(const SparseBasis& basis, PairProduct kind, const Poll& poll,
                           const PairSink& sink) {
  const Route route = forced_route();
  const blas::ThreadScope threads;
  const bool monomial = is_row_monomial(basis);
  if (route == Route::Monomial && !monomial) fail_route(route);
  if (route == Route::Monomial || route == Route::Sparse ||
      (route == Route::Automatic && sparse_routes_pay(basis))) {
    if (auto projection = SparseProjection::analyse(basis, threads, poll)) {
      if (monomial && route != Route::Sparse) {
        expand_monomial(basis, *projection, kind, poll, sink);
        return Route::Monomial;
      }
      expand_sparse(basis, *projection, kind, poll, sink);
      return Route::Sparse;
    }
    // Nothing has reached the sink yet, so an automatic choice can still fall through to the dense
    // route without repeating pairs.
    if (route != Route::Automatic) fail_route(route);
  }
  expand_dense(basis, kind, threads, poll, sink);
  return Route::Dense;
}

}  // namespace gorvu
