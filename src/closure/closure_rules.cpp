#include "closure/closure_rules.hpp"

#include <string>

#include "core/failure.hpp"

namespace gorvu {

namespace {

// G counts as Hermitian (anti-Hermitian) when |G - G^H| (|G + G^H|) is at most this times |G|.
constexpr double kKindTolerance = 1e-10;

std::string generator_name(std::size_t k) { return "generators[" + std::to_string(k) + "]"; }

}  // namespace

Kind kind_from_norms(double norm, double hermitian, double anti, std::size_t k) {
  if (norm == 0.0) return Kind::Unknown;
  const double tolerance = kKindTolerance * kKindTolerance * norm;
  if (hermitian <= tolerance) return Kind::Hermitian;
  if (anti <= tolerance) return Kind::AntiHermitian;
  reject_value(generator_name(k) + " is neither Hermitian nor anti-Hermitian");
}

Kind common_kind(std::size_t count, const std::function<Kind(std::size_t)>& kind_of) {
  Kind kind = Kind::Unknown;
  std::size_t first = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const Kind this_kind = kind_of(k);
    if (this_kind == Kind::Unknown) continue;
    if (kind == Kind::Unknown) {
      kind = this_kind;
      first = k;
    } else if (this_kind != kind) {
      reject_value("the generators mix Hermitian and anti-Hermitian matrices (" +
                   generator_name(first) + " and " + generator_name(k) + ")");
    }
  }
  return kind;
}

void check_max_dim(std::optional<std::size_t> max_dim, std::size_t size) {
  if (max_dim && size > *max_dim) {
    reject_value("the algebra has more than max_dim = " + std::to_string(*max_dim) + " dimensions");
  }
}

}  // namespace gorvu
