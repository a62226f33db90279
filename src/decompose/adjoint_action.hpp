#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/poll.hpp"

namespace gorvu {

// k pairs (u_p, w_p) of coordinate columns. With `shared_left`, `left` is one column, u_p for
// every p; otherwise it holds k columns, as `right` does.
struct BracketPairs {
  const double* left;
  const double* right;
  std::size_t count;
  bool shared_left;
};

// A real Lie algebra of dimension n in coordinates that are orthonormal under an invariant inner
// product, <[x, y], z> = <x, [y, z]>, so that every ad_x is an antisymmetric matrix. Blocks of k
// vectors are n x k, column-major.
class AdjointAction {
 public:
  virtual ~AdjointAction() = default;

  virtual std::size_t dimension() const = 0;

  // The n x n matrix of ad_x, column j the coordinates of [x, e_j]. Returns the largest norm of
  // a part of some [x, e_j] that lies outside the algebra, as far as the action can see one.
  virtual double adjoint(const std::vector<double>& x, std::vector<double>& matrix,
                         const Poll& poll) const = 0;

  // The coordinates of [u_p, w_p] for k pairs of columns.
  virtual std::vector<double> brackets(const BracketPairs& pairs, const Poll& poll) const = 0;

  // The coordinates of [x, v_p] for the k columns v_p of v.
  std::vector<double> brackets_with(const std::vector<double>& x, const double* v, std::size_t k,
                                    const Poll& poll) const {
    return brackets(BracketPairs{x.data(), v, k, true}, poll);
  }

  // The same, only the coordinates `rows` of each (rows.size() x k): all of them by default.
  virtual std::vector<double> brackets_at(const double* u, const double* w, std::size_t k,
                                          const std::vector<std::uint32_t>& rows,
                                          const Poll& poll) const {
    const std::size_t n = dimension();
    const std::vector<double> whole = brackets(BracketPairs{u, w, k, false}, poll);
    std::vector<double> picked(rows.size() * k);
    for (std::size_t p = 0; p < k; ++p) {
      for (std::size_t i = 0; i < rows.size(); ++i)
        picked[p * rows.size() + i] = whole[p * n + rows[i]];
    }
    return picked;
  }
};

}  // namespace gorvu
