/*
 * Finds kappa in k and h in a such that the Hamiltonian H is e^(ad kappa) h up to a reported
 * residual. The operators come in the order H, then k, then a. After checking the inputs, the code
 * grows a space V from a and H that k maps into itself, and turns brackets into structure
 * constants on V and on k. The search then runs on short coordinate vectors: damped least squares
 * steps change kappa until e^(-ad kappa) H has almost nothing outside a. At the end the
 * coordinates become operators again.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "cartan/cartan.hpp"
#include "cartan/dense.hpp"
#include "cartan/engine.hpp"
#include "decompose/real_columns.hpp"

namespace gorvu {

namespace {

// A new direction of the space that k moves h through: what a bracket of unit elements keeps
// outside the space, above rounding.
constexpr double kNewDirection = 1e-9;
// Where the iteration stops: the part of X outside a against |H|, and the number of steps.
constexpr double kConverged = 1e-14;
// A weaker goal than kConverged: at or below this, slow progress is accepted as the end. Above it
// the search goes on however slow it is, up to kMaxIterations.
constexpr double kSettled = 1e-11;
constexpr std::size_t kMaxIterations = 5000;
// Accepted steps that may pass without perp halving before the kSettled test can stop the search.
constexpr std::size_t kPatience = 20;

// <v_l, [k_c, v_j]> for the orthonormal basis v of V (a first) and the basis k_c of k.
struct Constant {
  // j is the vector the bracket acts on and l the one its result is measured along; c is the index
  // of the list that holds the entry.
  std::uint32_t j;
  std::uint32_t l;
  double value;
};

using Dense = std::vector<double>;

// With first = r this is the part of x outside a, because the first r basis vectors of V are those
// of a. It is 0 when first equals the size.
double norm_from(const Dense& x, std::size_t first) {
  double s = 0.0;
  for (std::size_t i = first; i < x.size(); ++i) s += x[i] * x[i];
  return std::sqrt(s);
}

// Holds the structure constants of one space and builds matrices from them; the steps themselves
// are taken in kak_of. It serves V with the r vectors of a in front, and k itself with r = 0. The
// constants are held by reference and must outlive the object.
class Iteration {
 public:
  Iteration(const std::vector<std::vector<Constant>>& t, std::size_t p, std::size_t r,
            const blas::ThreadScope& scope)
      : t_(t), p_(p), r_(r), scope_(scope) {}

  // A = sum_c y_c T_c, with A(l, j) = sum_c y_c <v_l, [k_c, v_j]>: A x = [sum_c y_c k_c, x].
  RealColumns action(const Dense& y) const {
    RealColumns a(p_, p_);
    for (std::size_t c = 0; c < t_.size(); ++c) {
      if (y[c] == 0.0) continue;
      for (const Constant& e : t_[c]) a(e.l, e.j) += y[c] * e.value;
    }
    return a;
  }

  // The part outside a of [k_c, X], column by column: the derivative of X_perp along k.
  RealColumns jacobian(const Dense& x) const {
    const std::size_t q = t_.size();
    RealColumns j(p_ - r_, q);
    for (std::size_t c = 0; c < q; ++c) {
      for (const Constant& e : t_[c]) {
        // Rows count from the first vector outside a: with r = 2, an entry with l = 5 goes to row
        // 3, and entries with l below 2 are left out.
        if (e.l >= r_) j(e.l - r_, c) += e.value * x[e.j];
      }
    }
    return j;
  }

 private:
  const std::vector<std::vector<Constant>>& t_;
  std::size_t p_;
  std::size_t r_;
  const blas::ThreadScope& scope_;
};

// The steps delta = -(J^T J + mu)^(-1) J^T X_perp of Levenberg and Marquardt for every mu, from
// one eigendecomposition of J^T J.
class DampedSteps {
 public:
  DampedSteps(const blas::ThreadScope& scope, const RealColumns& jacobian, const Dense& x,
              std::size_t r) {
    const std::size_t rows = jacobian.rows;
    const std::size_t q = jacobian.cols;
    Dense perp(x.begin() + static_cast<std::ptrdiff_t>(r), x.end());
    Dense gradient(q, 0.0);
    for (std::size_t c = 0; c < q; ++c) gradient[c] = dot(jacobian.column(c), perp.data(), rows);
    SymmetricEigen eigen = symmetric_eigen(
        scope, product(scope, blas::Op::Transpose, jacobian, blas::Op::None, jacobian));
    largest_ = std::max(0.0, eigen.values.empty() ? 0.0 : eigen.values.back());
    // The gradient in the eigenbasis of J^T J. With it a new mu costs one division per eigenvalue
    // and one matrix-vector sum, so trying many is cheap.
    projected_.resize(q);
    for (std::size_t i = 0; i < q; ++i) {
      projected_[i] = dot(eigen.vectors.column(i), gradient.data(), q);
    }
    values_ = std::move(eigen.values);
    vectors_ = std::move(eigen.vectors);
  }

  double largest() const { return largest_; }

  Dense step(double mu) const {
    const std::size_t q = values_.size();
    Dense delta(q, 0.0);
    for (std::size_t i = 0; i < q; ++i) {
      // Rounding can make a zero eigenvalue slightly negative, hence the clamp. With eigenvalue 3,
      // mu = 1 and projection 8 the step along that eigenvector is -2.
      const double denominator = std::max(0.0, values_[i]) + mu;
      if (denominator <= 0.0) continue;
      const double c = -projected_[i] / denominator;
      for (std::size_t r = 0; r < q; ++r) delta[r] += c * vectors_(r, i);
    }
    return delta;
  }

 private:
  double largest_ = 0.0;
  Dense values_;
  Dense projected_;
  RealColumns vectors_;
};

template <typename Model, typename Inputs>
KakResult<Inputs> kak_of(Model& model, const Inputs& inputs, std::size_t k_count,
                         const Poll& poll) {
  using Element = typename Model::Element;
  Engine<Model, Inputs> engine(model, inputs, poll);
  bool unchanged = true;
  const SparseFrame k = engine.frame(1, 1 + k_count, unchanged);
  const SparseFrame a = engine.frame(1 + k_count, engine.count(), unchanged);
  const std::size_t q = k.size();
  const std::size_t r = a.size();
  CoordinateVector h = engine.candidate();
  engine.read(0, h);
  const double scale = listed_norm(h);
  std::vector<double> in_k;
  CoordinateVector c = engine.candidate();
  {
    k.coefficients(h, in_k);
    const double part = std::sqrt(dot(in_k.data(), in_k.data(), q));
    // Relative to the norm of H, which is read as given, whereas the vectors of a below have unit
    // norm and are tested directly. For H = 0 both sides are 0, so the division is not reached.
    if (part > kInside * scale) {
      reject_value("hamiltonian is not in m: its part in k has " + std::to_string(part / scale) +
                   " of its norm");
    }
    for (std::size_t i = 0; i < r; ++i) {
      clear_listed(c);
      add_into(c, a.vector(i));
      k.coefficients(c, in_k);
      if (std::sqrt(dot(in_k.data(), in_k.data(), q)) > kInside) {
        reject_value("a is not orthogonal to k");
      }
    }
  }
  std::vector<Element> k_elements;
  for (std::size_t i = 0; i < q; ++i) k_elements.push_back(engine.element(k.vector(i)));
  std::vector<Element> v_elements;
  SparseFrame v;
  // a must go in first: jacobian, norm_from and the final projection all take coordinates 0 to r -
  // 1 as the part in a.
  for (std::size_t i = 0; i < r; ++i) {
    v.append(a.vector(i));
    v_elements.push_back(engine.element(a.vector(i)));
  }
  for (std::size_t i = 0; i < r; ++i) {
    for (std::size_t j = i + 1; j < r; ++j) {
      engine.bracket(v_elements[i], v_elements[j], c);
      if (listed_norm(c) > kInside) reject_value("a is not abelian");
    }
  }
  if (scale > 0.0) {
    clear_listed(c);
    add_into(c, sparse_of(h));
    // What H has outside a becomes the next unit vector. If nothing is left above the threshold, H
    // already lies in a and V starts from a alone.
    const double left = v.reduce(c);
    if (left > kDependent * scale) {
      v.append(c, left, kRoundingCoordinate);
      v_elements.push_back(engine.element(v.vector(v.size() - 1)));
    }
  }
  // V: the smallest space holding a and H that k maps into itself
  for (std::size_t j = 0; j < v.size(); ++j) {
    // v may grow inside this loop, and the outer loop reads its size afresh, so brackets of the
    // new vectors are taken too. It ends when k gives no new direction.
    for (std::size_t i = 0; i < q; ++i) {
      engine.bracket(k_elements[i], v_elements[j], c);
      k.coefficients(c, in_k);
      if (std::sqrt(dot(in_k.data(), in_k.data(), q)) > kInside) {
        reject_value(
            "[k, m] is not in m: are a and hamiltonian in the -1 space of an involution whose +1 "
            "space is k?");
      }
      const double left = v.reduce(c);
      if (left > kNewDirection) {
        v.append(c, left, kRoundingCoordinate);
        // v_elements must grow in step with v, since index j stands for the same vector in both.
        v_elements.push_back(engine.element(v.vector(v.size() - 1)));
      }
    }
  }
  const std::size_t p = v.size();
  std::vector<std::vector<Constant>> t(q);
  std::vector<double> in_v;
  for (std::size_t j = 0; j < p; ++j) {
    // The brackets are taken a second time because the first round ran while V was still growing,
    // and a result can have components along vectors added later.
    for (std::size_t i = 0; i < q; ++i) {
      engine.bracket(k_elements[i], v_elements[j], c);
      v.coefficients(c, in_v);
      for (std::size_t l = 0; l < p; ++l) {
        if (std::abs(in_v[l]) > kRoundingCoordinate) {
          t[i].push_back({static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(l), in_v[l]});
        }
      }
    }
  }
  Dense x0(p, 0.0);
  v.coefficients(h, in_v);
  std::copy(in_v.begin(), in_v.end(), x0.begin());

  // the structure constants of k, <k_e, [k_c, k_d]>, for ad kappa on k
  std::vector<std::vector<Constant>> s(q);
  {
    std::vector<double> in_k_frame;
    for (std::size_t i = 0; i < q; ++i) {
      // Pairs with i < j are enough: [k_i, k_i] = 0, and [k_j, k_i] = -[k_i, k_j] fills the list
      // of j with the opposite sign.
      for (std::size_t j = i + 1; j < q; ++j) {
        engine.bracket(k_elements[i], k_elements[j], c);
        k.coefficients(c, in_k_frame);
        for (std::size_t l = 0; l < q; ++l) {
          if (std::abs(in_k_frame[l]) <= kRoundingCoordinate) continue;
          s[i].push_back(
              {static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(l), in_k_frame[l]});
          s[j].push_back(
              {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(l), -in_k_frame[l]});
        }
      }
    }
  }
  const blas::ThreadScope scope;
  const Iteration iteration(t, p, r, scope);
  const Iteration within_k(s, q, 0, scope);
  // Levenberg-Marquardt on |X_perp|^2 for X = e^(-ad kappa) x0, in kappa itself: Gauss-Newton
  // steps near a, gradient steps far from it, and no logarithm to take at the end. The derivative
  // is dX = -[(1 - e^(-ad kappa)) / ad kappa (delta), X].
  Dense kappa(q, 0.0);
  Dense x = x0;
  std::size_t iterations = 0;
  // Negative means not chosen yet; the first step sets it to a thousandth of the largest
  // eigenvalue, so 2 gives 2e-3.
  double mu = -1.0;
  double perp = norm_from(x, r);
  double best = perp;
  std::size_t since_best = 0;
  while (r < p && iterations < kMaxIterations && perp > kConverged * scale) {
    poll();
    ++iterations;
    // Turns a change delta of kappa into the direction in k along which X moves; with the sign
    // change below, jacobian becomes the derivative of X_perp with respect to kappa.
    const RealColumns derivative = exponential_derivative(scope, within_k.action(kappa));
    RealColumns jacobian =
        product(scope, blas::Op::None, iteration.jacobian(x), blas::Op::None, derivative);
    for (double& value : jacobian.values) value = -value;
    const DampedSteps steps(scope, jacobian, x, r);
    // J is zero here, so no step can be computed from it.
    if (steps.largest() == 0.0) break;
    if (mu < 0.0) mu = 1e-3 * steps.largest();
    bool moved = false;
    // A larger mu makes the step shorter and turns it towards the gradient, so a refused trial is
    // repeated with 4 times the damping. If 60 trials fail to lower perp, the outer loop ends with
    // the last accepted kappa.
    for (int attempt = 0; attempt < 60; ++attempt) {
      const Dense delta = steps.step(mu);
      Dense trial = kappa;
      for (std::size_t i = 0; i < q; ++i) trial[i] += delta[i];
      // Computed from x0 with the whole trial kappa, not from the current x, so rounding does not
      // build up over the steps.
      Dense next = SkewExponential(scope, iteration.action(trial)).apply(-1.0, x0);
      const double next_perp = norm_from(next, r);
      if (next_perp < perp) {
        kappa = std::move(trial);
        x = std::move(next);
        perp = next_perp;
        // Success loosens the damping towards Gauss-Newton; the floor keeps mu positive, so that
        // later refusals can still raise it by multiplication.
        mu = std::max(mu / 3.0, 1e-15 * steps.largest());
        moved = true;
        break;
      }
      mu *= 4.0;
    }
    if (!moved) break;
    // best moves when perp has halved since it was last set. Small gains leave the count running,
    // and the 21st such step in a row ends the search if perp is at most 1e-11 of the norm of H.
    if (perp < 0.5 * best) {
      best = perp;
      since_best = 0;
    } else if (++since_best > kPatience && perp <= kSettled * scale) {
      break;
    }
  }
  const SkewExponential ad_kappa(scope, iteration.action(kappa));
  Dense in_a = ad_kappa.apply(-1.0, x0);
  // Drops what is still outside a, so h lies in a exactly and the error shows up in the residual
  // instead.
  std::fill(in_a.begin() + static_cast<std::ptrdiff_t>(r), in_a.end(), 0.0);
  const Dense back = ad_kappa.apply(1.0, in_a);
  double error = 0.0;
  for (std::size_t i = 0; i < p; ++i) error += (back[i] - x0[i]) * (back[i] - x0[i]);
  // The distance between H and e^(ad kappa) h, relative to H. A search that stopped early is not
  // reported as a failure, so the caller has to look at this number.
  const double residual = scale > 0.0 ? std::sqrt(error) / scale : 0.0;

  std::vector<double> kappa_frame(q);
  std::copy(kappa.begin(), kappa.end(), kappa_frame.begin());
  auto kappa_operator = operators_of(model, {engine.combination(k, kappa_frame.data())});
  auto h_operator = operators_of(model, {engine.combination(a, in_a.data())});
  return {with_operators(model, inputs, std::move(kappa_operator)),
          with_operators(model, inputs, std::move(h_operator)), residual, iterations};
}

}  // namespace

KakResult<StringSums> kak(const StringSums& operators, std::size_t k_count, const StringForm& form,
                          const Poll& poll) {
  const OperatorKind kind =
      kind_of_sums(operators, form, "hamiltonian, k and a", "hamiltonian, k and a mix");
  // kappa and h are one operator each, so the answer is one empty sum for each, not an empty list.
  if (kind == OperatorKind::Zero) {
    return {{operators.strings, {StringSum{}}}, {operators.strings, {StringSum{}}}, 0.0, 0};
  }
  StringOperators model(operators, form, kind);
  return kak_of(model, operators, k_count, poll);
}

KakResult<SparseBasis> kak(const SparseBasis& operators, std::size_t k_count, const Poll& poll) {
  const OperatorKind kind =
      kind_of_all(operators, "hamiltonian, k and a", "hamiltonian, k and a mix");
  if (kind == OperatorKind::Zero) {
    // finish_matrix without entries makes one zero matrix, so each result still holds one
    // operator.
    SparseBasisBuilder zero(operators.dimension());
    zero.finish_matrix();
    SparseBasisBuilder other(operators.dimension());
    other.finish_matrix();
    return {std::move(zero).build(), std::move(other).build(), 0.0, 0};
  }
  MatrixOperators model(operators, kind);
  return kak_of(model, operators, k_count, poll);
}

}  // namespace gorvu
