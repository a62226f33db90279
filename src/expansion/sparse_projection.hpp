#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/blas.hpp"
#include "core/complex.hpp"
#include "core/poll.hpp"
#include "core/sparse_basis.hpp"
#include "core/sparse_vectors.hpp"
#include "core/touched_vector.hpp"
#include "expansion/pair_expansion.hpp"
#include "expansion/sketch.hpp"

namespace gorvu {

// Least-squares expansion of sparse targets in a basis of sparse vectors over P coordinates,
// factored once. Basis vectors that overlap (<B_k, B_l> beyond rounding) fall into groups; a group
// of one is projected on directly, a larger one solved on its own columns through their singular
// value decomposition. A target that is one basis vector times a number, up to rounding, is
// recognised from two random linear sketches and verified, at a cost proportional to its size
// whatever the number of basis vectors covering its entries.
class SparseProjection {
 public:
  // Empty when the route would not pay: overlaps too many to enumerate cheaply, or a group whose
  // solve would cost a target more than a dense solve. Singular values up to
  // rank_tolerance(rank_rows, N) times the largest count as zero; rank_rows is d * d for a basis
  // of d x d matrices, whatever P.
  static std::optional<SparseProjection> analyse(SparseVectors vectors, std::size_t rank_rows,
                                                 const blas::ThreadScope& scope, const Poll& poll);
  // The basis of d x d matrices as vectors over d * d coordinates.
  static std::optional<SparseProjection> analyse(const SparseBasis& basis,
                                                 const blas::ThreadScope& scope, const Poll& poll);

  // The coefficients of `target` that are not negligible, in increasing index order. The target
  // is given by its coordinates and the squared norm of whatever it holds outside them (a part
  // that no basis vector sees); the coefficients are those of 2^exponent times it, and judged
  // negligible as such. The view is valid until the next call.
  std::span<const Coefficient> project(const TouchedVector& target,
                                       double outside_squared_norm = 0.0, int exponent = 0);

  // All N least-squares coefficients of a target given by its P coordinates, none left out.
  // Reads the projection only: threads may expand targets at once, each with its own scratch.
  void expand(const Complex* target, Complex* coefficients, std::vector<Complex>& scratch) const;

  std::size_t size() const { return count_; }
  std::size_t coordinates() const { return vectors_.coordinates(); }
  // The work of one expand(), in entries read.
  std::size_t work_per_target() const;

  // Every coefficient of a target is at most |target| / this in modulus.
  double smallest_singular_value() const { return std::ldexp(smallest_singular_value_, exponent_); }
  double squared_norm(std::size_t k) const { return std::ldexp(squared_norm_[k], 2 * exponent_); }
  // Whether a target c B_k + R, with R at rounding level, has the coefficient <B_k, target> /
  // |B_k|^2 on B_k and the bound |R| / (smallest singular value) elsewhere: B_k overlaps no other
  // basis vector and stands above the rank cutoff. (In a group, the other members would carry
  // part of R into x_k.)
  bool is_single_term(std::size_t k) const { return group_of_[k] < 0 && kept_[k] != 0; }

 private:
  SparseProjection(SparseVectors vectors, std::size_t rank_rows);
  void choose_scale();
  void index_positions();
  bool group_overlapping(const Poll& poll);
  void factor_groups(const blas::ThreadScope& scope, const Poll& poll);
  void build_sketches();
  double target_norm(const TouchedVector& target) const;
  bool project_single_term(const TouchedVector& target, double norm, double outside);
  bool verify_single_term(std::size_t k, const TouchedVector& target, double norm, double outside);
  void project_general(const TouchedVector& target);
  // keep(k, x_k) for the members of group g, from target(p) at the group's coordinates or from
  // the inner products inner(k) of the target with its members; `gathered` is scratch.
  template <typename Target, typename Inner, typename Keep>
  void solve_group(std::size_t g, Target target, Inner inner, Keep keep,
                   std::vector<Complex>& gathered) const;

  struct IndexEntry {
    std::uint32_t k;
    Complex conjugate;  // conj(B_k[p])
  };
  struct Group {
    std::vector<std::uint32_t> members;      // ascending
    std::vector<std::uint32_t> coordinates;  // ascending: where any member has an entry
    std::size_t rank = 0;                    // singular values above the rank cutoff
    bool through_inner_products = false;     // well-conditioned: U_r^H t from A^H t
    std::vector<Complex> left;               // rank x coordinates: U_r^H, unless the above
    std::vector<Complex> right;              // members x rank: V_r S_r^-1
  };

  SparseVectors vectors_;
  std::size_t rank_rows_;
  std::size_t count_;
  std::vector<double> squared_norm_;
  std::vector<unsigned char> kept_;          // singletons above the rank cutoff
  std::vector<std::size_t> position_start_;  // P + 1 offsets into by_position_
  std::vector<IndexEntry> by_position_;
  std::vector<std::int32_t> group_of_;  // -1 for a basis matrix that overlaps no other
  std::vector<Group> groups_;
  double smallest_singular_value_ = 0.0;  // of the scaled basis, as are the squared norms
  int exponent_ = 0;                      // the basis analysed is 2^-exponent_ times the given one
  double unscale_ = 1.0;                  // 2^-exponent_: coefficients of the scaled basis to true
  double report_unscale_ = 1.0;           // of project(): unscale_ times 2^exponent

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
  std::vector<double> singleton_scale_;  // of expand(): 1/|B_k|^2, 0 below the cutoff, 1 in groups
};

}  // namespace gorvu
