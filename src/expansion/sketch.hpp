#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/complex.hpp"
#include "core/norms.hpp"

namespace gorvu {

// A fixed pseudo-random number in [-1, 1) for every (stream, index).
double random_unit(std::uint64_t stream, std::uint64_t index);

// Recognises a target that is one basis matrix times a number. Two fixed random linear functionals
// s1 and s2 are applied to every basis matrix and to the target; when target = c B_k the ratio
// s1 / s2 of the target is that of B_k, up to rounding, whatever c. The ratios of the basis are
// kept in order of their real parts, so that a lookup costs a binary search; a candidate found
// this way must still be verified.
class KeyTable {
 public:
  // The ratio first / second, or nothing when `second` is too small against `scale` for the ratio
  // to be stable.
  static std::optional<Complex> key_of(Complex first, Complex second, double scale) {
    if (!(std::sqrt(squared_modulus(second)) > 1e-6 * scale)) return std::nullopt;
    return divide(first, second);
  }

  void add(Complex key, std::uint32_t k) { keys_.push_back({key.real(), key.imag(), k}); }
  void finish() {
    std::sort(keys_.begin(), keys_.end(),
              [](const Key& a, const Key& b) { return a.real < b.real; });
  }

  // Calls accept(k) for every basis matrix whose ratio is close to `key`, until one accepts.
  template <typename Accept>
  bool find(Complex key, Accept accept) const {
    const double tolerance = kTolerance * (1.0 + std::sqrt(squared_modulus(key)));
    auto candidate =
        std::lower_bound(keys_.begin(), keys_.end(), key.real() - tolerance,
                         [](const Key& entry, double value) { return entry.real < value; });
    for (; candidate != keys_.end() && candidate->real <= key.real() + tolerance; ++candidate) {
      const Complex difference{candidate->real - key.real(), candidate->imag - key.imag()};
      if (std::sqrt(squared_modulus(difference)) > tolerance) continue;
      if (accept(candidate->k)) return true;
    }
    return false;
  }

 private:
  // Ratios closer than this (relative) are candidates for the same basis matrix.
  static constexpr double kTolerance = 1e-6;
  struct Key {
    double real;
    double imag;
    std::uint32_t k;
  };
  std::vector<Key> keys_;
};

}  // namespace gorvu
