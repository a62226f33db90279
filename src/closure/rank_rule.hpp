#pragma once

#include <cmath>
#include <cstddef>
#include <string>

namespace gorvu {

// Whether what is left of a vector outside a span is a new direction.
//
// A residual is measured relative to the norms of what formed it: the two unit factors of a
// commutator, or a generator's own norm. Forming a vector of t non-zero coordinates and
// orthogonalising it against k orthonormal vectors leaves rounding of about
// u sqrt(t + k), u = 2^-53, to which the factors add the error they carry (a factor that is itself
// a commutator scaled up from a small norm carries its rounding scaled up with it). Up to
// kRounding times that, a residual is rounding; from kNew times that, it is a new direction; in
// between the two cannot be told apart in double precision, and the caller says so rather than
// guess. The verdict does not depend on the residual's own norm, so a vector that cancels almost
// completely is not blown up into a direction.
struct RankRule {
  static constexpr double kUnitRoundoff = 0x1p-53;
  static constexpr double kRounding = 1024.0;
  static constexpr double kNew = 65536.0;

  enum class Verdict { Rounding, New, Undecided };

  // The rounding level of a vector of `touched` coordinates reduced against `span` vectors, formed
  // from factors that carry `inherited` (relative errors summed).
  static double rounding(std::size_t touched, std::size_t span, double inherited = 0.0) {
    return kUnitRoundoff * std::sqrt(static_cast<double>(touched) + static_cast<double>(span)) +
           inherited;
  }

  static Verdict verdict(double residual, double rounding) {
    if (!(residual > kRounding * rounding)) return Verdict::Rounding;
    if (residual >= kNew * rounding) return Verdict::New;
    return Verdict::Undecided;
  }
};

// The message of an undecided residual: `what` (e.g. "a commutator of unit elements") left
// `residual` outside the span of `span` elements at rounding level `rounding`.
std::string undecided_message(const std::string& what, double residual, double rounding,
                              std::size_t span);

}  // namespace gorvu
