#include "lie_algebra/operations.hpp"

#include <array>
#include <cmath>
#include <string>

#include "lie_algebra/matrix_ops.hpp"

namespace gorvu {

namespace {

constexpr double kNegligibleModulus = 1e-8;

// Calls visit(index, value) for every entry in row-major order of logical position.
template <typename Visit>
void for_each_coefficient(const ComplexMatrix& coefficients, Visit visit) {
  std::uint64_t index = 0;
  for (std::size_t r = 0; r < coefficients.rows(); ++r) {
    for (std::size_t c = 0; c < coefficients.cols(); ++c) visit(index++, coefficients(r, c));
  }
}

}  // namespace

ComplexMatrix su_commutator(const ComplexMatrix& l_a, const ComplexMatrix& l_b,
                            const CommutationTable& f_ijk, const Basis& basis) {
  if (basis.empty()) fail(index_out_of_bounds_message(0, 0));
  const std::size_t n = basis[0].rows();
  ComplexMatrix result(n, n);
  for_each_coefficient(l_a, [&](std::uint64_t i, Complex a) {
    for_each_coefficient(l_b, [&](std::uint64_t j, Complex b) {
      const auto found = f_ijk.find(IndexPair{i, j});
      if (found == f_ijk.end()) return;
      const auto& [k, f] = found->second;
      const Complex factor = multiply(multiply(a, b), f);
      if (!(std::hypot(factor.real(), factor.imag()) > kNegligibleModulus)) return;
      if (k >= basis.size()) {
        fail(absent_value_message("the table maps (" + std::to_string(i) + ", " +
                                  std::to_string(j) + ") to basis index " + std::to_string(k) +
                                  " but the basis has " + std::to_string(basis.size()) +
                                  " matrices"));
      }
      const ComplexMatrix& term = basis[k];
      require_broadcastable(term.rows(), term.cols(), n, n);
      const bool stretch_rows = term.rows() != n;
      const bool stretch_cols = term.cols() != n;
      for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) {
          const Complex scaled = multiply(term(stretch_rows ? 0 : r, stretch_cols ? 0 : c), factor);
          result(r, c) = add(result(r, c), scaled);
        }
      }
    });
  });
  return result;
}

ComplexMatrix cross(const ComplexMatrix& l_a, const ComplexMatrix& l_b,
                    const CommutationTable& f_ijk) {
  const std::size_t n = l_a.rows();
  ComplexMatrix result(l_a.rows(), l_a.cols());
  for_each_coefficient(l_a, [&](std::uint64_t i, Complex a) {
    for_each_coefficient(l_b, [&](std::uint64_t j, Complex b) {
      const auto found = f_ijk.find(IndexPair{i, j});
      if (found == f_ijk.end() || found->second.k >= n) return;
      const auto& [k, f] = found->second;
      result(k, 0) = add(result(k, 0), multiply(multiply(f, a), b));
    });
  });
  return result;
}

ComplexMatrix dot(const ComplexMatrix& l_a, const ComplexMatrix& l_b,
                  const CoefficientTable& f_ijk) {
  const std::size_t n = l_a.rows();
  ComplexMatrix result(l_a.rows(), l_a.cols());
  for_each_coefficient(l_a, [&](std::uint64_t i, Complex a) {
    for_each_coefficient(l_b, [&](std::uint64_t j, Complex b) {
      for (std::uint64_t k = 0; k < n; ++k) {
        const std::array<IndexTriple, 6> arrangements{
            {{i, j, k}, {i, k, j}, {j, i, k}, {j, k, i}, {k, i, j}, {k, j, i}}};
        for (const IndexTriple& key : arrangements) {
          const auto found = f_ijk.find(key);
          if (found == f_ijk.end()) continue;
          result(k, 0) = add(result(k, 0), multiply(multiply(found->second, a), b));
          break;
        }
      }
    });
  });
  return result;
}

}  // namespace gorvu
