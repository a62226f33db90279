#include "closure/lie_closure.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "closure/closure_rules.hpp"
#include "closure/closure_space.hpp"
#include "closure/hermitian_coordinates.hpp"
#include "closure/operator_kind.hpp"
#include "core/failure.hpp"
#include "core/norms.hpp"

namespace gorvu {

namespace {

using Kind = OperatorKind;

class Closure {
 public:
  Closure(const SparseBasis& generators, Kind kind, std::optional<std::size_t> max_dim,
          const blas::ThreadScope& scope)
      : generators_(generators),
        kind_(kind),
        max_dim_(max_dim),
        coordinates_(generators.dimension()),
        space_(coordinates_.size(), scope),
        candidate_(coordinates_.size()),
        bracket_(coordinates_.size()) {}

  // The span of the generators, in their order: each relative to its own norm.
  void add_generators() {
    // H = G for Hermitian generators, -iG for anti-Hermitian ones
    const Complex factor = kind_ == Kind::Hermitian ? Complex{1.0, 0.0} : Complex{0.0, -1.0};
    for (std::size_t k = 0; k < generators_.size(); ++k) {
      const double scale = unit_scale(generators_, k);
      generators_.for_each_entry(k, [&](std::size_t r, const SparseEntry& e) {
        coordinates_.from_matrix_entry(
            r, e.column, multiply(factor, scaled(e.value, scale)),
            [&](std::size_t slot, double v) { candidate_.add(slot, v); });
      });
      const double norm = norm_of(candidate_.slots.size(), [&](std::size_t e) {
        return Complex{candidate_.values[candidate_.slots[e]], 0.0};
      });
      accept(kNewDirection * norm);
    }
    spanning_ = space_.size();
  }

  void close(const Poll& poll) {
    close_by_brackets(
        spanning_, [&] { return space_.size(); }, [&](std::size_t v) { return matrix(v); },
        [&](const SparseBasis& s, const SparseBasis& x) {
          add_bracket(s, x, bracket_);
          for (std::size_t p : bracket_.touched()) {
            coordinates_.from_matrix_entry(
                p / coordinates_.dimension(), p % coordinates_.dimension(), bracket_[p],
                [&](std::size_t slot, double v) { candidate_.add(slot, v); });
          }
          bracket_.clear();
          accept(kNewDirection);
        },
        poll);
  }

  // The basis by its non-zero entries: a sparse algebra stays as small as it is.
  SparseBasis basis() const {
    const std::size_t d = coordinates_.dimension();
    // back to the generators' kind: X = iH for anti-Hermitian ones
    const Complex factor = kind_ == Kind::Hermitian ? Complex{1.0, 0.0} : Complex{0.0, 1.0};
    SparseBasisBuilder result(d);
    std::vector<std::uint32_t> slots;
    std::vector<double> values;
    for (std::size_t v = 0; v < space_.size(); ++v) {
      space_.vector(v, slots, values);
      for (std::size_t e = 0; e < slots.size(); ++e) {
        coordinates_.to_matrix_entries(slots[e], values[e],
                                       [&](std::size_t r, std::size_t c, Complex z) {
                                         result.add(r, c, multiply(factor, z));
                                       });
      }
      result.finish_matrix();
    }
    return std::move(result).build();
  }

 private:
  void accept(double threshold) {
    space_.offer(candidate_, threshold);
    candidate_.clear(space_.dense());
    check_max_dim(max_dim_, space_.size());
  }

  SparseBasis matrix(std::size_t v) const {
    std::vector<std::uint32_t> slots;
    std::vector<double> values;
    space_.vector(v, slots, values);
    return matrix_of(coordinates_, slots, values);
  }

  const SparseBasis& generators_;
  Kind kind_;
  std::optional<std::size_t> max_dim_;
  HermitianCoordinates coordinates_;
  ClosureSpace space_;
  Candidate candidate_;
  TouchedVector bracket_;
  std::size_t spanning_ = 0;
};

}  // namespace

SparseBasis lie_closure(const SparseBasis& generators, std::optional<std::size_t> max_dim,
                        const Poll& poll) {
  const Kind kind = kind_of_all(generators, "generators", "the generators mix");
  // only zero matrices: the zero algebra
  if (kind == Kind::Zero) return SparseBasisBuilder(generators.dimension()).build();
  const blas::ThreadScope scope;
  Closure closure(generators, kind, max_dim, scope);
  closure.add_generators();
  closure.close(poll);
  return closure.basis();
}

}  // namespace gorvu
