#pragma once
// Items worked on by a few threads, started and finished in their order.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/options.hpp"

namespace quelvar {

/// Runs `work(i, worker)` for every i in [0, count) on up to `jobs` threads (`worker`, below
/// `jobs`, names the thread, so that each may keep its own state) and calls `done(i)` on the
/// calling thread, strictly in the order of i, once items 0..i have all ended well.
///
/// Before each item is done `should_stop` is asked on the calling thread, in the order of
/// i, exactly as with one job; once it answers true no item starts, and items running
/// beyond it end or fail unseen. Threads run at most a few times `jobs` items beyond the
/// last one done. The first failing item in the order of i (a stop counting as a
/// CancelledError of the item it was asked for, an error of `done(i)` as one of item i)
/// ends the run: no item starts after its error is seen, items already running end, and the
/// error is rethrown once every thread has ended; `done` is still called for the items
/// before it that end well. With one job (or one item) everything runs on the calling
/// thread, each item after the one before, as worker 0.
///
/// When `work` asks `should_stop` too, the caller serialises the asks (`SerialStop`).
///
/// `limits` may narrow the window of items started but not yet done (by default twice
/// `jobs`, enough to keep every thread busy behind one slow item) and name an atomic that
/// is lowered to the first failing item seen so far (it starts at `count` or above): long items
/// watch it to end early once an item before them failed, which cannot change the outcome.
struct InOrderLimits {
    std::size_t window = 0;  ///< 0: twice the jobs
    std::atomic<std::size_t>* failed_item = nullptr;
};
void run_jobs_in_order(std::size_t count, unsigned jobs, const StopPredicate& should_stop,
                       const std::function<void(std::size_t item, unsigned worker)>& work,
                       const std::function<void(std::size_t item)>& done,
                       InOrderLimits limits = {});

/// Where batches of `count` items end (one past their last item), in order: a batch ends
/// after `max_items` items, or once the weights of its items (`weight(i)`, bytes say) reach
/// `max_weight`, so that a heavy item makes a batch of its own. Many small items handed to
/// `run_jobs_in_order` a batch at a time spare a handoff between threads per item.
std::vector<std::size_t> batch_ends(std::size_t count,
                                    const std::function<std::uint64_t(std::size_t)>& weight,
                                    std::size_t max_items, std::uint64_t max_weight);

/// Where batches of `count` items of equal weight end: every `max_items` items.
std::vector<std::size_t> batch_ends(std::size_t count, std::size_t max_items);

/// Where batches of `count` files to read end, `size_of(i)` being the bytes of file i: a
/// handoff between threads per file would cost more than reading a small one, so small files
/// go a few dozen at a time, and a batch ends at a few megabytes, so that a large file is one
/// alone.
std::vector<std::size_t> file_batch_ends(std::size_t count,
                                         const std::function<std::uint64_t(std::size_t)>& size_of);

/// Runs `work(i)` for every item of the batches that end at `ends` (as `batch_ends` cuts
/// them), a batch at a time on up to `jobs` threads and the items of a batch in their order,
/// as `run_jobs_in_order` runs its items: `should_stop` asked before each batch is done, and
/// the error of the first failing item rethrown.
void run_batches(const std::vector<std::size_t>& ends, unsigned jobs,
                 const StopPredicate& should_stop,
                 const std::function<void(std::size_t item)>& work, InOrderLimits limits = {});

/// A stop predicate that several threads ask, passed on to one that need not be safe for
/// concurrent calls: each ask waits its turn.
class SerialStop {
public:
    /// Serialises the asks of `should_stop`, which must outlive this object.
    explicit SerialStop(const StopPredicate& should_stop);
    SerialStop(const SerialStop&) = delete;
    SerialStop& operator=(const SerialStop&) = delete;

    /// The predicate to hand the threads; empty when `should_stop` is. Valid while this
    /// object lives.
    const StopPredicate& predicate() const noexcept { return ask_; }

private:
    std::mutex asking_;
    StopPredicate ask_;
};

/// `run_jobs_in_order` for items that give a result: `work(i)` makes item i's result, and
/// `consume(i, result)` takes it on the calling thread, in the order of i.
template <class Work, class Consume>
void run_in_order(std::size_t count, unsigned jobs, const StopPredicate& should_stop, Work work,
                  Consume consume, InOrderLimits limits = {}) {
    using Result = decltype(work(std::size_t{}));
    // A result waits in the slot of its item among those started but not yet done.
    const std::size_t window =
        jobs <= 1 ? 1 : (limits.window > 0 ? limits.window : std::size_t{2} * jobs);
    limits.window = window;
    std::vector<std::optional<Result>> results(window);
    run_jobs_in_order(
        count, jobs, should_stop,
        [&](std::size_t item, unsigned /*worker*/) { results[item % window].emplace(work(item)); },
        [&](std::size_t item) {
            std::optional<Result>& slot = results[item % window];
            Result result = std::move(*slot);
            slot.reset();
            consume(item, std::move(result));
        },
        limits);
}

}  // namespace quelvar
