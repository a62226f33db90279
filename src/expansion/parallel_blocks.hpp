#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/memory.hpp"
#include "expansion/pair_expansion.hpp"

namespace gorvu {

// The pairs (i, j0), (i, j0 + 1), ..., (i, j0 + count - 1).
struct Run {
  std::size_t i;
  std::size_t j0;
  std::size_t count;
};

// The pairs in the order of the expansion, cut into blocks of at most `capacity` targets; a block
// may span several rows i.
struct BlockPlan {
  std::size_t capacity;
  std::vector<Run> runs;
  std::vector<std::size_t> first_run;  // per block, and one past the last

  BlockPlan(std::size_t n, std::size_t m, PairProduct kind);

  std::size_t blocks() const { return first_run.size() - 1; }
};

// The kept coefficients of the pairs of one block, in pair order.
struct BlockOutput {
  struct Pair {
    std::size_t i;
    std::size_t j;
    std::size_t end;  // one past its last coefficient in `kept`
  };
  std::vector<Pair> pairs;
  std::vector<Coefficient> kept;
  std::exception_ptr failure;

  // Hands the pairs to the sink, or rethrows the failure of the block.
  void emit(const PairSink& sink) const;
};

// Expands one block of the plan into its output. Each thread makes its own.
using BlockWorker = std::function<void(std::size_t block, BlockOutput& output)>;
using MakeBlockWorker = std::function<BlockWorker()>;

// Blocks taken in turn by the calling thread and its helpers, each as it frees up (so that a core
// that is busy with other work simply does fewer of them), and handed to the sink strictly in
// order by the calling thread, which alone polls. At most `window` blocks wait to be handed on.
//
// Helpers are a help, never a risk: a helper that cannot be started, or cannot get the memory it
// needs, is simply not there, and the blocks are done by fewer threads. A failure inside a block
// (a bad_alloc included) ends the call when the calling thread hands that block on.
class ParallelBlocks {
 public:
  ParallelBlocks(const BlockPlan& plan, std::size_t threads, std::size_t window)
      : plan_(plan), slots_(window), ready_(window, 0), threads_(threads) {}

  ~ParallelBlocks() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
  }

  void run(const MakeBlockWorker& make_worker, const Poll& poll, const PairSink& sink);

 private:
  // Starts up to threads - 1 helpers, as many as can be had.
  void start_helpers(const MakeBlockWorker& make_worker) noexcept;
  // A helper's life: its own state and worker made within `room`, then blocks until none is left.
  void help(const MakeBlockWorker& make_worker, AddressReservation& room) noexcept;

  // Expands the next unclaimed block; false when there is none to take now. Helpers wait for one.
  bool expand_next(BlockWorker& worker, bool calling_thread) {
    std::size_t block = 0;
    {
      std::unique_lock lock(mutex_);
      const auto can_claim = [&] {
        return next_ < plan_.blocks() && next_ < emitted_ + slots_.size();
      };
      if (calling_thread) {
        if (!can_claim()) return false;
      } else {
        changed_.wait(lock, [&] { return stop_ || next_ >= plan_.blocks() || can_claim(); });
        if (stop_ || next_ >= plan_.blocks()) return false;
      }
      block = next_++;
    }
    BlockOutput& output = slots_[block % slots_.size()];
    try {
      worker(block, output);
    } catch (...) {
      // a claimed block is always made ready: the calling thread waits for it
      output.failure = std::current_exception();
    }
    {
      const std::lock_guard lock(mutex_);
      ready_[block % slots_.size()] = 1;
    }
    changed_.notify_all();
    return true;
  }

  // Hands block `block` to the sink if it is ready.
  bool hand_on(std::size_t block, const PairSink& sink) {
    const std::size_t slot = block % slots_.size();
    {
      const std::lock_guard lock(mutex_);
      if (ready_[slot] == 0) return false;
    }
    slots_[slot].emit(sink);
    {
      const std::lock_guard lock(mutex_);
      ready_[slot] = 0;
      emitted_ = block + 1;
    }
    changed_.notify_all();
    return true;
  }

  const BlockPlan& plan_;
  std::vector<BlockOutput> slots_;
  std::vector<unsigned char> ready_;
  std::size_t threads_;
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;
  std::size_t emitted_ = 0;
  bool stop_ = false;
};

}  // namespace gorvu
