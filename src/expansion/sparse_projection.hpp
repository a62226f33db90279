#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/blas.hpp"
#include "core/complex.hpp"
#include "core/poll.hpp"
#include "core/sparse_basis.hpp"
#include "core/touched_vector.hpp"
#include "expansion/pair_expansion.hpp"
#include "expansion/sketch.hpp"

namespace gorvu {

// Least-squares expansion of sparse targets in a sparse basis, factored once. Basis matrices that
// overlap (tr(B_k^H B_l) != 0) fall into groups; a group of one is projected on directly, a larger
// one through the inverse of its block of the Gram matrix A^H A. A target that is one basis matrix
// times a number, up to rounding, is recognised from two random linear sketches and verified,
// at a cost proportional to its size whatever the number of basis matrices covering its entries.
class SparseProjection {
 public:
  // Empty when the route would not pay or could lose accuracy: overlaps too many to enumerate
  // cheaply, a group too large, or a group whose Gram block is ill-conditioned (its rank would
  // rest on eigenvalues that the Gram matrix cannot resolve).
  static std::optional<SparseProjection> analyse(const SparseBasis& basis,
                                                 const blas::ThreadScope& scope, const Poll& poll);

  // The coefficients of `target` that are not negligible, in increasing index order. The view is
  // valid until the next call.
  std::span<const Coefficient> project(const TouchedVector& target);

  // Every coefficient of a target is at most |target| / this in modulus.
  double smallest_singular_value() const { return smallest_singular_value_; }
  double squared_norm(std::size_t k) const { return squared_norm_[k]; }
  // Whether basis matrix k can carry a non-zero coefficient under the rank rule.
  bool is_kept(std::size_t k) const {
    return kept_[k] != 0 || (group_of_[k] >= 0 && groups_[group_of_[k]].kept);
  }

 private:
  explicit SparseProjection(const SparseBasis& basis);
  void index_positions();
  bool group_overlapping(const Poll& poll);
  bool invert_groups(const blas::ThreadScope& scope);
  void build_sketches();
  double target_norm(const TouchedVector& target) const;
  bool project_single_term(const TouchedVector& target, double norm);
  bool verify_single_term(std::size_t k, const TouchedVector& target, double norm);
  void project_general(const TouchedVector& target);

  struct IndexEntry {
    std::uint32_t k;
    Complex conjugate;  // conj(B_k[p])
  };
  struct Overlap {
    std::uint32_t k;
    std::uint32_t l;
    Complex value;  // tr(B_k^H B_l)
  };
  struct Group {
    std::vector<std::uint32_t> members;
    std::vector<Complex> inverse;  // of the Gram block, column-major
    bool kept = true;              // false: every singular value of the group counts as zero
  };

  const SparseBasis& basis_;
  std::size_t d_;
  std::size_t count_;
  std::vector<double> squared_norm_;
  std::vector<unsigned char> kept_;          // singletons above the rank cutoff
  std::vector<std::size_t> position_start_;  // d * d + 1 offsets into by_position_
  std::vector<IndexEntry> by_position_;
  std::vector<Overlap> overlaps_;
  std::vector<std::int32_t> group_of_;  // -1 for a basis matrix that overlaps no other
  std::vector<std::uint32_t> member_slot_;
  std::vector<Group> groups_;
  double smallest_singular_value_ = 0.0;
  std::vector<Complex> weight_first_;  // per position: the two sketches' random weights
  std::vector<Complex> weight_second_;
  KeyTable keys_;

  // working storage of project()
  TouchedVector inner_products_;
  std::vector<std::uint32_t> stamp_;
  std::uint32_t stamp_value_ = 0;
  std::vector<unsigned char> group_touched_;
  std::vector<std::uint32_t> touched_groups_;
  std::vector<Complex> gathered_;
  std::vector<Coefficient> kept_coefficients_;
};

}  // namespace gorvu
