#include <algorithm>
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

// Columns [first, first + width) of n rows of `columns` values, as separate real and imaginary
// rows of `width` values.
struct Slice {
  std::vector<double> real;
  std::vector<double> imag;

  Slice(std::size_t n, std::size_t width) : real(n * width), imag(n * width) {}

  void load(std::span<const Complex> rows, std::size_t columns, std::size_t first,
            std::size_t width) {
    const std::size_t n = rows.size() / columns;
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t c = 0; c < width; ++c) {
        real[r * width + c] = rows[r * columns + first + c].real();
        imag[r * width + c] = rows[r * columns + first + c].imag();
      }
    }
  }
};

}  // namespace

std::vector<Complex> contract(const TensorView& tensor, std::span<const Complex> a,
                              std::span<const Complex> b, std::size_t n, std::size_t columns,
                              const Poll& poll) {
  std::vector<Complex> result(n * columns, Complex{0.0, 0.0});
  PollEvery pace(poll);
  if (columns == 1) {
    for (std::size_t e = 0; e < tensor.size(); ++e) {
      pace.step();
      const std::int64_t* key = tensor.indices.data() + 3 * e;
      Complex& c = result[static_cast<std::size_t>(key[2])];
      c = add(c, multiply(multiply(tensor.values[e], a[key[0]]), b[key[1]]));
    }
    return result;
  }
  // The columns go in slices: every entry reads and writes rows of one slice, which stay in cache
  // together for all indices, instead of streaming whole rows of `columns` values.
  const std::size_t width = std::min<std::size_t>(columns, 128);
  Slice sa(n, width);
  Slice sb(n, width);
  Slice sc(n, width);
  std::vector<double> pr(width);
  std::vector<double> pi(width);
  for (std::size_t first = 0; first < columns; first += width) {
    const std::size_t w = std::min(width, columns - first);
    sa.load(a, columns, first, w);
    sb.load(b, columns, first, w);
    std::fill(sc.real.begin(), sc.real.end(), 0.0);
    std::fill(sc.imag.begin(), sc.imag.end(), 0.0);
    std::int64_t last_i = -1;
    std::int64_t last_j = -1;
    for (std::size_t e = 0; e < tensor.size(); ++e) {
      pace.step(w);
      const std::int64_t* key = tensor.indices.data() + 3 * e;
      // entries in lexicographic order share a_i (.) b_j across their k
      if (key[0] != last_i || key[1] != last_j) {
        const std::size_t i = static_cast<std::size_t>(key[0]) * w;
        const std::size_t j = static_cast<std::size_t>(key[1]) * w;
        hadamard(&sa.real[i], &sa.imag[i], &sb.real[j], &sb.imag[j], pr.data(), pi.data(), w);
        last_i = key[0];
        last_j = key[1];
      }
      const std::size_t k = static_cast<std::size_t>(key[2]) * w;
      const Complex v = tensor.values[e];
      add_scaled(v.real(), v.imag(), pr.data(), pi.data(), &sc.real[k], &sc.imag[k], w);
    }
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t c = 0; c < w; ++c) {
        result[r * columns + first + c] = {sc.real[r * w + c], sc.imag[r * w + c]};
      }
    }
  }
  return result;
}

}  // namespace gorvu
