#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "closure/orthonormal_space.hpp"
#include "closure/rank_rule.hpp"
#include "core/failure.hpp"
#include "core/poll.hpp"

namespace gorvu {

// Refuses a space of more than max_dim dimensions.
void check_max_dim(std::optional<std::size_t> max_dim, std::size_t size);

// The Lie closure of a model's operators, written once for every way of holding them.
//
// A model holds operators of one kind as real coordinates in which the inner product is the
// dot product and every vector is of that kind (Hermitian, say): `input(k, c)` writes the
// coordinates of operator k (scaled by a power of two), `bracket(a, b, c)` those of the Lie
// bracket of two elements (traceless, as a bracket is), `element(c, dense, norm)` turns
// coordinates c / norm into an element, `remove_trace` takes out the identity's direction, and
// `coordinates()` counts them (it may grow as brackets meet new ones).
//
// The span grows one direction at a time, and three choices keep rounding from entering it as a
// direction of its own:
// - Brackets are always formed from the elements as brackets gave them (nested commutators of
//   the generators, each scaled to unit norm), never from the orthonormalised vectors: a vector
//   orthogonalised against the span carries the rounding of every vector it was reduced against,
//   divided by what was left of it, and bracketing it again would compound that from one
//   generation to the next. The orthonormal basis is used only to decide and to return.
// - A bracket that leaves at least kAtOnce of itself outside the span comes in at once, in the
//   order brackets are formed. Any other waits in a queue by the share of it left outside the
//   span, and one within a factor kSlack of the largest is taken first (greedy pivoting): a new
//   direction enters from a bracket that shows it clearly, so the elements stay well apart and
//   residuals of brackets already in the span stay at rounding level. Entries at rounding level
//   are dropped from what comes in, which keeps the basis of a sparse algebra sparse.
// - Each residual is judged by RankRule against the rounding its forming and orthogonalisation
//   leave, relative to its unit factors; one that is neither clearly rounding nor clearly new
//   stops the closure with ValueError.
// Every bracket of a generator with an element is formed and judged, so when the queue is empty
// the span is closed to the rounding level (by the Jacobi identity, brackets with the generators
// suffice); every vector accepted was orthogonalised twice where the first pass removed much.
// The dimension cannot pass the model's ambient one (less the identity when every operator is
// traceless): once the span fills it, nothing more is formed.
template <typename Model>
class ClosingLoop {
 public:
  using Element = typename Model::Element;

  ClosingLoop(Model& model, std::optional<std::size_t> max_dim, const blas::ThreadScope& scope,
              const Poll& poll)
      : model_(model),
        max_dim_(max_dim),
        poll_(poll),
        traceless_(model.traceless()),
        bound_(model.ambient_dimension() - (traceless_ ? 1 : 0)),
        space_(model.coordinates(), scope,
               Model::kGrowing ? OrthonormalSpace::Coordinates::Growing
                               : OrthonormalSpace::Coordinates::Fixed,
               poll),
        work_(model.coordinates(), poll),
        bracket_(model.coordinates(), poll) {}

  void run() {
    add_generators();
    close();
  }

  const OrthonormalSpace& space() const { return space_; }

 private:
  // A bracket [elements_[left], elements_[right]] waiting for its turn, with what is left of it
  // outside the first `reduced_to` vectors of the space.
  struct Pending {
    std::uint32_t left;
    std::uint32_t right;
    std::size_t touched;
    double inherited;  // the errors of its factors
    double norm;       // of the bracket
    std::size_t reduced_to;
    std::vector<std::uint32_t> slots;
    std::vector<double> values;
  };

  // The generators in their order, each relative to its own norm, so that the first vectors of
  // the space span the first generators.
  void add_generators() {
    for (std::size_t k = 0; k < model_.input_count(); ++k) {
      poll_();
      model_.input(k, work_);
      grow();
      if (traceless_) model_.remove_trace(work_, space_.dense());
      const double norm = work_.norm(space_.dense());
      if (norm > 0.0) {
        Element element = model_.element(work_, space_.dense(), norm);
        const std::size_t touched = nonzeros(work_);
        space_.reduce(work_);
        space_.reduce(work_);
        const double residual = work_.norm(space_.dense());
        const double rounding = RankRule::rounding(touched, space_.size());
        switch (RankRule::verdict(residual / norm, rounding)) {
          case RankRule::Verdict::Rounding:
            break;
          case RankRule::Verdict::Undecided:
            reject_value(
                undecided_message("generators[" + std::to_string(k) + "], relative to its norm,",
                                  residual / norm, rounding, space_.size()));
          case RankRule::Verdict::New:
            accept(residual);
            elements_.push_back(std::move(element));
            errors_.push_back(RankRule::rounding(touched, 0));
            break;
        }
      }
      work_.clear(space_.dense());
    }
    spanning_ = elements_.size();
  }

  void close() {
    for (std::size_t i = 0; i < spanning_; ++i) {
      for (std::size_t j = i + 1; j < spanning_; ++j) offer(i, j);
    }
    while (space_.size() < bound_) {
      poll_();
      if (offered_ < elements_.size()) {
        // the brackets of an element that came in: with every generator
        const std::size_t added = std::max(offered_++, spanning_);
        for (std::size_t g = 0; g < spanning_ && added < elements_.size(); ++g) offer(g, added);
        continue;
      }
      if (queue_.empty()) break;
      const std::uint32_t index = queue_.top().index;
      queue_.pop();
      Pending& pending = pending_[index];
      load(pending);
      space_.reduce(work_, pending.reduced_to);
      const double residual = work_.norm(space_.dense());
      const double rounding = RankRule::rounding(pending.touched, space_.size(), pending.inherited);
      const RankRule::Verdict verdict = RankRule::verdict(residual, rounding);
      const double share = residual / pending.norm;
      if (verdict != RankRule::Verdict::Rounding && !queue_.empty() &&
          share < kSlack * queue_.top().share) {
        // another one may now stand clearly further out: back in the queue with what is left
        store(pending);
        queue_.push({share, pending.touched, index});
        work_.clear(space_.dense());
        continue;
      }
      if (verdict == RankRule::Verdict::Undecided) {
        reject_value(undecided_message("a commutator of two unit elements", residual, rounding,
                                       space_.size()));
      }
      if (verdict == RankRule::Verdict::New) {
        admit(pending.left, pending.right, pending.touched, pending.inherited, pending.norm, share);
      }
      release(index);
      work_.clear(space_.dense());
    }
  }

  // Forms [left, right] and reduces it once. A bracket that is rounding already is dropped (it
  // can only shrink as the space grows); one that stands clearly out comes in at once; any other
  // waits in the queue.
  void offer(std::size_t left, std::size_t right) {
    if (space_.size() >= bound_) return;  // the whole space: every bracket lies in it
    model_.bracket(elements_[left], elements_[right], work_);
    grow();
    const std::size_t touched = nonzeros(work_);
    if (touched == 0) return;
    const double norm = work_.norm(space_.dense());
    // the factors' relative errors carry over to the bracket in proportion to its norm
    const double inherited = (errors_[left] + errors_[right]) * norm;
    space_.reduce(work_);
    const double residual = work_.norm(space_.dense());
    const RankRule::Verdict verdict =
        RankRule::verdict(residual, RankRule::rounding(touched, space_.size(), inherited));
    if (verdict == RankRule::Verdict::Rounding) {
      work_.clear(space_.dense());
      return;
    }
    if (verdict == RankRule::Verdict::New && residual >= kAtOnce * norm) {
      admit(left, right, touched, inherited, norm, residual / norm);
      return;
    }
    const std::uint32_t index = take_slot();
    Pending& pending = pending_[index];
    pending.left = static_cast<std::uint32_t>(left);
    pending.right = static_cast<std::uint32_t>(right);
    pending.touched = touched;
    pending.inherited = inherited;
    pending.norm = norm;
    store(pending);
    queue_.push({residual / norm, touched, index});
    work_.clear(space_.dense());
  }

  // Takes the residual of [left, right] in work_, `share` of the bracket's norm, into the span,
  // and the bracket itself as an element.
  void admit(std::size_t left, std::size_t right, std::size_t touched, double inherited,
             double norm, double share) {
    // a second pass where the first removed much ("twice is enough"); with less removed, the
    // rounding left along the space is already below the unit roundoff
    if (share < kOnePass) space_.reduce(work_);
    if (traceless_) model_.remove_trace(work_, space_.dense());
    drop_noise(work_, space_.dense());
    accept(work_.norm(space_.dense()));
    work_.clear(space_.dense());
    // the bracket again, as an element of unit norm
    model_.bracket(elements_[left], elements_[right], bracket_);
    grow();
    const double noise = drop_noise(bracket_, false);
    elements_.push_back(model_.element(bracket_, false, bracket_.norm(false)));
    errors_.push_back(carried(touched, inherited + noise, norm));
    bracket_.clear(false);
  }

  // Entries at the level of the unit roundoff, relative to the vector, are what cancellation
  // leaves where the exact coefficient is zero (qudit phases that sum to zero, overlaps removed):
  // kept, they would spread through every later bracket and reduction. Returns the norm removed.
  static double drop_noise(CoordinateVector& c, bool dense) {
    return c.drop_at_most(kNoise * RankRule::kUnitRoundoff * c.norm(dense), dense);
  }

  // The relative error of a bracket of `touched` coordinates and norm `norm` (against its unit
  // factors) once scaled to unit norm: its own rounding grows with the scaling, what its factors
  // carried does not.
  static double carried(std::size_t touched, double inherited, double norm) {
    return (RankRule::rounding(touched, 0) + inherited) / norm;
  }

  void accept(double norm) {
    space_.append(work_, norm);
    check_max_dim(max_dim_, space_.size());
  }

  void grow() {
    const std::size_t coordinates = model_.coordinates();
    if (coordinates <= space_.coordinates()) return;
    const std::size_t room = std::max(coordinates, 2 * space_.coordinates());
    space_.grow(room);
    work_.grow(room);
    bracket_.grow(room);
  }

  std::size_t nonzeros(const CoordinateVector& c) const {
    if (!space_.dense()) return c.slots.size();
    return static_cast<std::size_t>(
        std::count_if(c.values.begin(), c.values.end(), [](double v) { return v != 0.0; }));
  }

  void store(Pending& pending) {
    pending.slots.clear();
    pending.values.clear();
    const auto keep = [&](std::size_t p) {
      if (work_.values[p] != 0.0) {
        pending.slots.push_back(static_cast<std::uint32_t>(p));
        pending.values.push_back(work_.values[p]);
      }
    };
    if (space_.dense()) {
      for (std::size_t p = 0; p < work_.values.size(); ++p) keep(p);
    } else {
      for (std::uint32_t p : work_.slots) keep(p);
    }
    pending.reduced_to = space_.size();
  }

  void load(const Pending& pending) {
    for (std::size_t e = 0; e < pending.slots.size(); ++e) {
      work_.add(pending.slots[e], pending.values[e]);
    }
  }

  std::uint32_t take_slot() {
    if (!free_.empty()) {
      const std::uint32_t index = free_.back();
      free_.pop_back();
      return index;
    }
    pending_.emplace_back();
    return static_cast<std::uint32_t>(pending_.size() - 1);
  }

  void release(std::uint32_t index) {
    pending_[index].slots.clear();
    pending_[index].values.clear();
    free_.push_back(index);
  }

  // A pending bracket is taken when its share outside the span is at least this fraction of the
  // largest share any other may still have: the pivoting stays within a factor of two of the
  // best while few brackets are reduced again.
  static constexpr double kSlack = 0.5;
  static constexpr double kOnePass = 0.7071067811865476;
  // A bracket that leaves at least this share of itself outside the span needs no pivoting: its
  // residual loses at most a factor ten to cancellation, which the rank rule's margin of 1024
  // absorbs, and taking brackets in the order they come keeps the basis of a chain close to the
  // chain's own sparse basis.
  static constexpr double kAtOnce = 0.1;
  // Entries of a residual up to this many unit roundoffs of its norm are rounding.
  static constexpr double kNoise = 64.0;

  Model& model_;
  std::optional<std::size_t> max_dim_;
  const Poll& poll_;
  bool traceless_;
  std::uint64_t bound_;
  OrthonormalSpace space_;
  CoordinateVector work_;
  CoordinateVector bracket_;
  std::vector<Element> elements_;  // as brackets formed them, unit norm: generators first
  std::vector<double> errors_;     // the relative rounding each carries
  std::size_t spanning_ = 0;
  std::size_t offered_ = 0;  // elements whose brackets with the generators were offered
  std::vector<Pending> pending_;
  std::vector<std::uint32_t> free_;
  // By share outside the span; among equal shares the bracket of fewer coordinates first, which
  // keeps a sparse algebra's basis sparse, then the older one.
  struct Queued {
    double share;
    std::size_t touched;
    std::uint32_t index;
    bool operator<(const Queued& other) const {
      if (share != other.share) return share < other.share;
      if (touched != other.touched) return touched > other.touched;
      return index > other.index;
    }
  };
  std::priority_queue<Queued> queue_;
};

}  // namespace gorvu
