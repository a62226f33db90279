/*
 * Splits an algebra into the +1 and -1 spaces of an involution that is known only through the
 * images of the spanning operators. The inputs give an orthonormal frame, the images give the
 * involution's matrix in that frame, and the matrix is checked before its eigenvectors are taken
 * and turned back into operators. The order matters: the eigenspaces are computed with a symmetric
 * solver and sorted by sign, which means something only once the matrix is known to be symmetric
 * and to square to one. Matrices and string sums share this path through a model that supplies
 * their coordinates.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "cartan/cartan.hpp"
#include "cartan/engine.hpp"
#include "cartan/split_checks.hpp"
#include "decompose/disjoint_sets.hpp"
#include "decompose/real_columns.hpp"

namespace gorvu {

namespace {

// An entry of the involution's matrix on unit vectors this small is rounding.
constexpr double kNegligible = 1e-12;

// Parallel lists of the nonzero entries of one column, with rows in ascending order as
// involution_matrix fills them.
struct SparseColumn {
  std::vector<std::uint32_t> rows;
  std::vector<double> values;
};

// The matrix of the involution in the frame's coordinates, column by column: Theta G = T for the
// coordinates G of the spanning inputs and T of their images, Theta = T G^T (G G^T)^(-1); when the
// frame is the inputs at unit norm, G is diagonal.
template <typename E>
std::vector<SparseColumn> involution_matrix(E& engine, const SparseFrame& frame, std::size_t count,
                                            bool unchanged, const std::vector<double>& norms) {
  const std::size_t n = frame.size();
  CoordinateVector c = engine.candidate();
  std::vector<double> coefficients;
  RealColumns g(n, 0);
  RealColumns t(n, 0);
  for (std::size_t j = 0; j < count; ++j) {
    // A zero input adds no direction to the span, and dividing by its norm below would fail.
    if (norms[j] == 0.0) continue;
    engine.poll()();
    // The images follow the inputs in the same order, so the image of element j is at count + j.
    engine.read(count + j, c);
    frame.coefficients(c, coefficients);
    // What is left of the image after its part in the frame is taken away is measured against the
    // input's norm, so the test does not depend on the scale of the input.
    if (frame.subtract(c, coefficients) > kInside * norms[j]) {
      reject_value("the involution maps algebra[" + std::to_string(j) +
                   "] outside the span of algebra: is it an involution of this algebra?");
    }
    // Input and image are divided by the same norm, which leaves the linear map as it is but gives
    // large and small inputs equal weight in G G^T. An input 2e with image -2e gives the
    // coordinate -2 / 2 = -1.
    for (double& x : coefficients) x /= norms[j];
    t.append(coefficients.data());
    // With an unchanged frame the scaled image coordinates are already the columns of the matrix,
    // so neither G nor an inverse is needed.
    if (!unchanged) {
      engine.read(j, c);
      frame.coefficients(c, coefficients);
      for (double& x : coefficients) x /= norms[j];
      g.append(coefficients.data());
    }
  }
  RealColumns theta = std::move(t);
  if (!unchanged) {
    const blas::ThreadScope scope;
    RealColumns gram = product(scope, blas::Op::None, g, blas::Op::Transpose, g);
    SymmetricEigen eigen = symmetric_eigen(scope, std::move(gram));
    // (G G^T)^(-1) = U diag(1 / lambda) U^T; G spans, so every lambda is positive
    RealColumns scaled_vectors = eigen.vectors;
    for (std::size_t i = 0; i < n; ++i) {
      const double inverse = 1.0 / eigen.values[i];
      for (std::size_t r = 0; r < n; ++r) scaled_vectors(r, i) *= inverse;
    }
    const RealColumns inverse =
        product(scope, blas::Op::None, scaled_vectors, blas::Op::Transpose, eigen.vectors);
    const RealColumns tg = product(scope, blas::Op::None, theta, blas::Op::Transpose, g);
    theta = product(scope, blas::Op::None, tg, blas::Op::None, inverse);
  }
  std::vector<SparseColumn> columns(n);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      // Dropping rounding entries matters beyond storage: eigenspaces joins coordinates through
      // the entries kept, and stray ones would merge blocks that are separate.
      if (std::abs(theta(i, j)) > kNegligible) {
        columns[j].rows.push_back(static_cast<std::uint32_t>(i));
        columns[j].values.push_back(theta(i, j));
      }
    }
  }
  return columns;
}

// Theta^2 = 1 and Theta^T = Theta, from the sparse columns.
void require_involution(const std::vector<SparseColumn>& theta) {
  const std::size_t n = theta.size();
  std::map<std::pair<std::uint32_t, std::uint32_t>, double> entries;
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t e = 0; e < theta[j].rows.size(); ++e) {
      entries[{theta[j].rows[e], static_cast<std::uint32_t>(j)}] = theta[j].values[e];
    }
  }
  for (const auto& [position, value] : entries) {
    const auto mirror = entries.find({position.second, position.first});
    // An entry whose mirror was dropped is compared with zero, so it passes only if it is itself
    // within the tolerance.
    const double other = mirror == entries.end() ? 0.0 : mirror->second;
    if (std::abs(value - other) > kInside) {
      reject_value(
          "the involution does not preserve the inner product Re tr(A^H B) on the algebra");
    }
  }
  std::vector<double> square(n, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    std::fill(square.begin(), square.end(), 0.0);
    // Column j of the square is the sum of the columns that column j points to, weighted by its
    // values. For a swap of two coordinates, column 0 points to column 1, which points back to row
    // 0 with value 1; taking 1 off the diagonal leaves zero.
    for (std::size_t e = 0; e < theta[j].rows.size(); ++e) {
      const SparseColumn& column = theta[theta[j].rows[e]];
      for (std::size_t f = 0; f < column.rows.size(); ++f) {
        square[column.rows[f]] += column.values[f] * theta[j].values[e];
      }
    }
    square[j] -= 1.0;
    for (double x : square) {
      if (std::abs(x) > kInside) {
        reject_value(
            "the map is not an involution: applied twice it does not give back the algebra");
      }
    }
  }
}

// The +1 and -1 eigenvectors of the symmetric involution, block by block of the coordinates it
// joins, in frame coordinates.
void eigenspaces(const std::vector<SparseColumn>& theta, std::vector<SparseVector>& plus,
                 std::vector<SparseVector>& minus) {
  const std::size_t n = theta.size();
  // Coordinates linked by an entry end up in one group, so each group can be solved alone. An
  // element mapped to plus or minus itself is a group of one and is not mixed with others.
  DisjointSets sets(n);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::uint32_t i : theta[j].rows) sets.join(i, j);
  }
  const blas::ThreadScope scope;
  for (const std::vector<std::size_t>& members : sets.groups()) {
    const std::size_t b = members.size();
    RealColumns block(b, b);
    for (std::size_t c = 0; c < b; ++c) {
      const SparseColumn& column = theta[members[c]];
      for (std::size_t e = 0; e < column.rows.size(); ++e) {
        // The binary search needs the members in ascending order; the row is sure to be among
        // them, because the loop above joined it with this column.
        const auto at =
            std::lower_bound(members.begin(), members.end(), std::size_t{column.rows[e]});
        block(static_cast<std::size_t>(at - members.begin()), c) = column.values[e];
      }
    }
    SymmetricEigen eigen =
        b == 1 ? SymmetricEigen{{block(0, 0)}, RealColumns(1, 1)} : symmetric_eigen(scope, block);
    if (b == 1) eigen.vectors(0, 0) = 1.0;
    for (std::size_t i = 0; i < b; ++i) {
      const double lambda = eigen.values[i];
      // Beyond this test the eigenvalue is close to 1 or -1, so its sign alone chooses the space.
      // A swap of two coordinates has both: their normalised sum goes to plus and their difference
      // to minus.
      if (std::abs(std::abs(lambda) - 1.0) > kInside) {
        reject_value("the map is not an involution: it has the eigenvalue " +
                     std::to_string(lambda) + " on the algebra");
      }
      SparseVector v;
      for (std::size_t r = 0; r < b; ++r) {
        if (std::abs(eigen.vectors(r, i)) > kRoundingCoordinate) {
          v.slots.push_back(static_cast<std::uint32_t>(members[r]));
          v.values.push_back(eigen.vectors(r, i));
        }
      }
      (lambda > 0 ? plus : minus).push_back(std::move(v));
    }
  }
}

template <typename Model, typename Inputs>
CartanSplit<Inputs> split(Model& model, const Inputs& inputs, std::size_t count, const Poll& poll) {
  Engine<Model, Inputs> engine(model, inputs, poll);
  bool unchanged = true;
  std::vector<double> norms;
  // The frame spans the first `count` operators only, not the images; the call also sets
  // `unchanged` and `norms`, which involution_matrix relies on.
  const SparseFrame frame = engine.frame(0, count, unchanged, &norms);
  const std::vector<SparseColumn> theta = involution_matrix(engine, frame, count, unchanged, norms);
  require_involution(theta);
  std::vector<SparseVector> plus;
  std::vector<SparseVector> minus;
  eigenspaces(theta, plus, minus);
  SparseFrame k;
  SparseFrame m;
  for (const SparseVector& y : plus) {
    // The eigenvector is spread over all frame coordinates, with zeros outside its block, since
    // combination reads one weight for each frame vector.
    std::vector<double> dense(frame.size(), 0.0);
    for (std::size_t e = 0; e < y.slots.size(); ++e) dense[y.slots[e]] = y.values[e];
    k.append(engine.combination(frame, dense.data()));
  }
  for (const SparseVector& y : minus) {
    std::vector<double> dense(frame.size(), 0.0);
    for (std::size_t e = 0; e < y.slots.size(); ++e) dense[y.slots[e]] = y.values[e];
    m.append(engine.combination(frame, dense.data()));
  }
  // The bracket relations are checked on the finished bases, before they are converted back to
  // operators.
  require_symmetric_pair(engine, k, m);
  auto k_operators = operators_of(model, vectors_of(k));
  auto m_operators = operators_of(model, vectors_of(m));
  return {with_operators(model, inputs, std::move(k_operators)),
          with_operators(model, inputs, std::move(m_operators))};
}

}  // namespace

CartanSplit<StringSums> cartan_decomposition(const StringSums& algebra_and_images,
                                             std::size_t count, const StringForm& form,
                                             const Poll& poll) {
  const OperatorKind kind =
      kind_of_sums(algebra_and_images, form, "algebra", "the algebra and its images mix");
  // If every operator is zero, both halves are empty, but they keep the string set so that the
  // result still has its sites and d.
  if (kind == OperatorKind::Zero) {
    return {{algebra_and_images.strings, {}}, {algebra_and_images.strings, {}}};
  }
  StringOperators model(algebra_and_images, form, kind);
  return split(model, algebra_and_images, count, poll);
}

CartanSplit<SparseBasis> cartan_decomposition(const SparseBasis& algebra_and_images,
                                              std::size_t count, const Poll& poll) {
  const OperatorKind kind =
      kind_of_all(algebra_and_images, "algebra", "the algebra and its images mix");
  // Both spaces are empty here, yet still carry the dimension d of the input.
  if (kind == OperatorKind::Zero) {
    const std::size_t d = algebra_and_images.dimension();
    return {SparseBasisBuilder(d).build(), SparseBasisBuilder(d).build()};
  }
  MatrixOperators model(algebra_and_images, kind);
  return split(model, algebra_and_images, count, poll);
}

}  // namespace gorvu
