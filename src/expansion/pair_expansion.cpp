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
  return static_cast<double>(std::max<std::size_t>({m, n, 1})) * (DBL_EPSILON / 2);
}

bool is_negligible(Complex z) {
  return std::abs(z.real()) <= kNegligible && std::abs(z.imag()) <= kNegligible;
}

void fail_non_finite_target(PairProduct kind, std::size_t i, std::size_t j) {
  const char* what = kind == PairProduct::Commutator ? "commutator" : "anti-commutator";
  fail(std::string("a product overflowed: the ") + what + " of basis matrices " +
       std::to_string(i) + " and " + std::to_string(j) + " holds a non-finite value");
}

void expand_pair_products(const SparseBasis& basis, PairProduct kind, const Poll& poll,
                          const PairSink& sink) {
  const blas::ThreadScope threads;
  // A product of two matrices with one entry per row costs d operations, against d^3 dense: such
  // bases always go the sparse way. Others pay per non-zero entry, and a basis dense enough is
  // better served by BLAS.
  const std::size_t m = basis.dimension() * basis.dimension();
  const bool monomial = is_row_monomial(basis);
  if (monomial || basis.nonzeros() <= m * basis.size() / 4) {
    if (auto projection = SparseProjection::analyse(basis, threads, poll)) {
      if (monomial) {
        expand_monomial(basis, *projection, kind, poll, sink);
      } else {
        expand_sparse(basis, *projection, kind, poll, sink);
      }
      return;
    }
  }
  expand_dense(basis, kind, threads, poll, sink);
}

}  // namespace gorvu
