#include <vector>

#include "core/memory.hpp"
#include "tensors/tensors.hpp"

namespace gorvu {

namespace {

// The vectors are held as separate real and imaginary rows so that the column loops below are plain
// loops over doubles, which the compiler vectorises (four at a time where the processor has AVX2).

// p = a (.) b, entry by entry, in the complex product's written-out form.
__attribute__((target_clones("avx2", "default"))) void hadamard(
    const double* __restrict ar, const double* __restrict ai, const double* __restrict br,
    const double* __restrict bi, double* __restrict pr, double* __restrict pi, std::size_t m) {
  for (std::size_t c = 0; c < m; ++c) {
    pr[c] = ar[c] * br[c] - ai[c] * bi[c];
    pi[c] = ar[c] * bi[c] + ai[c] * br[c];
  }
}

// acc += v * p, entry by entry.
__attribute__((target_clones("avx2", "default"))) void add_scaled(
    double vr, double vi, const double* __restrict pr, const double* __restrict pi,
    double* __restrict accr, double* __restrict acci, std::size_t m) {
  for (std::size_t c = 0; c < m; ++c) {
    accr[c] += vr * pr[c] - vi * pi[c];
    acci[c] += vr * pi[c] + vi * pr[c];
  }
}

struct SplitRows {
  std::vector<double> real;
  std::vector<double> imag;
};

SplitRows split(std::span<const Complex> rows) {
  SplitRows split{std::vector<double>(rows.size()), std::vector<double>(rows.size())};
  for (std::size_t e = 0; e < rows.size(); ++e) {
    split.real[e] = rows[e].real();
    split.imag[e] = rows[e].imag();
  }
  return split;
}

}  // namespace

std::vector<Complex> contract(const TensorView& tensor, std::span<const Complex> a,
                              std::span<const Complex> b, std::size_t n, std::size_t columns) {
  std::vector<Complex> result(n * columns, Complex{0.0, 0.0});
  if (columns == 1) {
    for (std::size_t e = 0; e < tensor.size(); ++e) {
      const std::int64_t* key = tensor.indices.data() + 3 * e;
      Complex& c = result[static_cast<std::size_t>(key[2])];
      c = add(c, multiply(multiply(tensor.values[e], a[key[0]]), b[key[1]]));
    }
    return result;
  }
  require_memory(6 * n * columns, sizeof(double));
  const SplitRows sa = split(a);
  const SplitRows sb = split(b);
  SplitRows sc{std::vector<double>(n * columns, 0.0), std::vector<double>(n * columns, 0.0)};
  std::vector<double> pr(columns);
  std::vector<double> pi(columns);
  std::int64_t last_i = -1;
  std::int64_t last_j = -1;
  for (std::size_t e = 0; e < tensor.size(); ++e) {
    const std::int64_t* key = tensor.indices.data() + 3 * e;
    // entries in lexicographic order share a_i (.) b_j across their k
    if (key[0] != last_i || key[1] != last_j) {
      const std::size_t i = static_cast<std::size_t>(key[0]) * columns;
      const std::size_t j = static_cast<std::size_t>(key[1]) * columns;
      hadamard(&sa.real[i], &sa.imag[i], &sb.real[j], &sb.imag[j], pr.data(), pi.data(), columns);
      last_i = key[0];
      last_j = key[1];
    }
    const std::size_t k = static_cast<std::size_t>(key[2]) * columns;
    const Complex v = tensor.values[e];
    add_scaled(v.real(), v.imag(), pr.data(), pi.data(), &sc.real[k], &sc.imag[k], columns);
  }
  for (std::size_t e = 0; e < result.size(); ++e) result[e] = {sc.real[e], sc.imag[e]};
  return result;
}

std::vector<Complex> adjoint(const TensorView& tensor, std::span<const Complex> a) {
  const std::size_t n = a.size();
  require_memory(n * n, sizeof(Complex));
  std::vector<Complex> matrix(n * n, Complex{0.0, 0.0});
  for (std::size_t e = 0; e < tensor.size(); ++e) {
    const std::int64_t* key = tensor.indices.data() + 3 * e;
    Complex& m = matrix[static_cast<std::size_t>(key[2]) * n + static_cast<std::size_t>(key[1])];
    m = add(m, multiply(tensor.values[e], a[key[0]]));
  }
  return matrix;
}

}  // namespace gorvu
