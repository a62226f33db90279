#include "expansion/parallel_blocks.hpp"

#include <algorithm>

#include "core/blas.hpp"

namespace gorvu {

namespace {

// Target entries in one block: bounds the working memory.
constexpr std::size_t kBlockEntries = std::size_t{1} << 16;

}  // namespace

BlockPlan::BlockPlan(std::size_t n, std::size_t m, PairProduct kind)
    : capacity(std::clamp<std::size_t>(kBlockEntries / std::max<std::size_t>(1, m), 1,
                                       std::max<std::size_t>(1, n * n))) {
  const bool commutator = kind == PairProduct::Commutator;
  std::size_t used = capacity;  // a new block starts with the first run
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j0 = commutator ? i + 1 : i; j0 < n;) {
      if (used == capacity) {
        first_run.push_back(runs.size());
        used = 0;
      }
      const std::size_t count = std::min(capacity - used, n - j0);
      runs.push_back({i, j0, count});
      used += count;
      j0 += count;
    }
  }
  first_run.push_back(runs.size());
}

void BlockOutput::emit(const PairSink& sink) const {
  if (failure) std::rethrow_exception(failure);
  std::size_t begin = 0;
  for (const Pair& pair : pairs) {
    sink(pair.i, pair.j, std::span<const Coefficient>(kept.data() + begin, pair.end - begin));
    begin = pair.end;
  }
}

void ParallelBlocks::start_helpers(const MakeBlockWorker& make_worker) noexcept {
  try {
    helpers_.reserve(threads_ - 1);
    for (std::size_t h = 1; h < threads_; ++h) {
      // the address space that the helper's BLAS buffer and first allocations will take, held
      // until the helper has made its worker
      AddressReservation room = blas::reserve_thread_room();
      if (!room.held()) return;
      helpers_.emplace_back(
          [this, make_worker, room = std::move(room)]() mutable { help(make_worker, room); });
    }
  } catch (...) {
    // no thread, or no memory for one (std::system_error, std::bad_alloc): fewer helpers
  }
}

void ParallelBlocks::help(const MakeBlockWorker& make_worker, AddressReservation& room) noexcept {
  try {
    room.release_front(blas::kThreadStartBytes);
    prepare_thread();
    BlockWorker worker = make_worker();
    room.release();
    while (expand_next(worker, false)) {
    }
  } catch (...) {
    // this helper takes no more blocks; those it expanded are in place, the rest are others'
  }
}

void ParallelBlocks::run(const MakeBlockWorker& make_worker, const Poll& poll,
                         const PairSink& sink) {
  start_helpers(make_worker);
  BlockWorker worker = make_worker();
  for (std::size_t emitted = 0; emitted < plan_.blocks();) {
    poll();
    if (hand_on(emitted, sink)) {
      ++emitted;
    } else if (!expand_next(worker, true)) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return ready_[emitted % slots_.size()] != 0; });
    }
  }
}

}  // namespace gorvu
