#pragma once
// Items worked on by a few threads, started and finished in their order.

#include <cstddef>
#include <functional>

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
/// When `work` asks `should_stop` too, the caller serialises the asks.
///
/// The scan keeps `run_in_order` (core/ordered_tasks.hpp): there a failing walk abandons the
/// others, whose stops must not stand in for its error, so the first error in time is the one.
void run_jobs_in_order(std::size_t count, unsigned jobs, const StopPredicate& should_stop,
                       const std::function<void(std::size_t item, unsigned worker)>& work,
                       const std::function<void(std::size_t item)>& done);

}  // namespace quelvar
