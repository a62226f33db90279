#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "cartan/frame.hpp"
#include "closure/orthonormal_space.hpp"
#include "core/failure.hpp"
#include "core/poll.hpp"
#include "core/sparse_basis.hpp"
#include "operators/matrix_operators.hpp"
#include "operators/operator_kind.hpp"
#include "operators/string_operators.hpp"
#include "strings/strings.hpp"

namespace gorvu {

// What the routines of this folder decide on: unit vectors whose overlap is at most kOrthogonal are
// orthogonal; a unit vector that reduction leaves below kDependent of its norm lies in the span;
// a bracket, or a component of one, of unit elements at most kInside is zero.
inline constexpr double kOrthogonal = 1e-13;
inline constexpr double kDependent = 1e-10;
inline constexpr double kInside = 1e-8;
// A coordinate of a unit vector this small is rounding.
inline constexpr double kRoundingCoordinate = 1e-14;

// The power of two that the model's input(k, c) scales operator k by.
inline double input_scale(const StringSums& inputs, std::size_t k) {
  return unit_scale(inputs.sums[k]);
}
inline double input_scale(const SparseBasis& inputs, std::size_t k) {
  return unit_scale(inputs, k);
}
inline std::size_t input_count(const StringSums& inputs) { return inputs.sums.size(); }
inline std::size_t input_count(const SparseBasis& inputs) { return inputs.size(); }

// Operators of one kind held in the real coordinates of a model (StringOperators or
// MatrixOperators), with their brackets, inner products and frames.
template <typename Model, typename Inputs>
class Engine {
 public:
  using Element = typename Model::Element;

  Engine(Model& model, const Inputs& inputs, const Poll& poll)
      : model_(model), inputs_(inputs), poll_(poll), work_(model.coordinates()) {}

  Model& model() { return model_; }
  const Poll& poll() const { return poll_; }
  std::size_t count() const { return input_count(inputs_); }

  // c = the coordinates of input k, at its own scale.
  void read(std::size_t k, CoordinateVector& c) {
    clear_listed(c);
    grow(c);
    model_.input(k, c);
    grow(c);
    const double scale = input_scale(inputs_, k);
    for (const std::uint32_t slot : c.slots) c.values[slot] /= scale;
  }

  Element element(const SparseVector& v) {
    clear_listed(work_);
    add_into(work_, v);
    Element e = model_.element(work_, false, 1.0);
    clear_listed(work_);
    return e;
  }

  // c = the bracket of the kind (i [A, B] in Hermitian coordinates).
  void bracket(const Element& a, const Element& b, CoordinateVector& c) {
    clear_listed(c);
    grow(c);
    model_.bracket(a, b, c);
    grow(c);
    poller_.step(1 + c.slots.size());
  }

  void grow(CoordinateVector& c) {
    if (c.values.size() < model_.coordinates()) {
      c.grow(std::max(model_.coordinates(), 2 * c.values.size()));
    }
  }

  CoordinateVector candidate() { return CoordinateVector(model_.coordinates()); }

  // An orthonormal frame of the span of inputs [begin, end), and whether its vectors are the
  // inputs themselves scaled to unit norm (each input then one vector, zero inputs left out).
  // `norms` receives each input's norm.
  SparseFrame frame(std::size_t begin, std::size_t end, bool& unchanged,
                    std::vector<double>* norms = nullptr) {
    SparseFrame frame;
    CoordinateVector c = candidate();
    std::vector<double> overlaps;
    unchanged = true;
    for (std::size_t k = begin; k < end; ++k) {
      poll_();
      read(k, c);
      const double norm = listed_norm(c);
      if (norms != nullptr) norms->push_back(norm);
      if (norm == 0.0) continue;
      frame.coefficients(c, overlaps);
      const bool apart = std::all_of(overlaps.begin(), overlaps.end(),
                                     [&](double x) { return std::abs(x) <= kOrthogonal * norm; });
      if (apart) {
        frame.append(c, norm);
        continue;
      }
      unchanged = false;
      const double residual = frame.reduce(c);
      if (residual > kDependent * norm) frame.append(c, residual, kRoundingCoordinate);
    }
    return frame;
  }

  // sum_v y_v frame[v] as sparse coordinates.
  SparseVector combination(const SparseFrame& frame, const double* y, std::size_t stride = 1) {
    clear_listed(work_);
    for (std::size_t v = 0; v < frame.size(); ++v) {
      const double x = y[v * stride];
      if (x != 0.0) add_into(work_, frame.vector(v), x);
    }
    SparseVector result = sparse_of(work_, kRoundingCoordinate * listed_norm(work_));
    clear_listed(work_);
    return result;
  }

 private:
  Model& model_;
  const Inputs& inputs_;
  const Poll& poll_;
  PollEvery poller_{poll_, std::size_t{1} << 16};
  CoordinateVector work_;
};

// The operators of sparse coordinate vectors, in the inputs' kind and form.
inline std::vector<StringSum> operators_of(StringOperators& model,
                                           const std::vector<SparseVector>& vectors) {
  std::vector<StringSum> sums;
  for (const SparseVector& v : vectors) {
    StringSum sum = model.to_operator(v.slots, v.values);
    for (Complex& z : sum.values) z = Complex{z.real() + 0.0, z.imag() + 0.0};  // no signed zeros
    sums.push_back(std::move(sum));
  }
  return sums;
}

inline SparseBasis operators_of(MatrixOperators& model, const std::vector<SparseVector>& vectors) {
  SparseBasisBuilder builder(model.dimension());
  for (const SparseVector& v : vectors) {
    for (std::size_t e = 0; e < v.slots.size(); ++e) {
      model.to_operator_entries(
          v.slots[e], v.values[e],
          [&](std::size_t r, std::size_t c, Complex z) { builder.add(r, c, z); });
    }
    builder.finish_matrix(kRoundingCoordinate);
  }
  return std::move(builder).build();
}

// The operators in the form of the inputs: sums over the model's strings, or matrices.
inline StringSums with_operators(StringOperators& model, const StringSums&,
                                 std::vector<StringSum> sums) {
  return {model.strings(), std::move(sums)};
}
inline SparseBasis with_operators(MatrixOperators&, const SparseBasis&, SparseBasis matrices) {
  return matrices;
}

inline std::vector<SparseVector> vectors_of(const SparseFrame& frame) {
  std::vector<SparseVector> vectors;
  for (std::size_t v = 0; v < frame.size(); ++v) vectors.push_back(frame.vector(v));
  return vectors;
}

}  // namespace gorvu
