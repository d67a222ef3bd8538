#include "core/ordered_jobs.hpp"

#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quelvar {
namespace {

enum class State : unsigned char { waiting, running, ended, failed };

}  // namespace

std::vector<std::size_t> batch_ends(std::size_t count,
                                    const std::function<std::uint64_t(std::size_t)>& weight,
                                    std::size_t max_items, std::uint64_t max_weight) {
    std::vector<std::size_t> ends;
    std::size_t begin = 0;
    std::uint64_t weighed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        weighed += weight(i);
        if (i + 1 - begin >= max_items || weighed >= max_weight || i + 1 == count) {
            ends.push_back(i + 1);
            begin = i + 1;
            weighed = 0;
        }
    }
    return ends;
}

std::vector<std::size_t> batch_ends(std::size_t count, std::size_t max_items) {
    return batch_ends(
        count, [](std::size_t /*item*/) { return std::uint64_t{0}; }, max_items,
        std::numeric_limits<std::uint64_t>::max());
}

std::vector<std::size_t> file_batch_ends(std::size_t count,
                                         const std::function<std::uint64_t(std::size_t)>& size_of) {
    constexpr std::size_t FILES_PER_BATCH = 64;
    constexpr std::uint64_t BYTES_PER_BATCH = std::uint64_t{8} << 20;
    return batch_ends(count, size_of, FILES_PER_BATCH, BYTES_PER_BATCH);
}

void run_batches(const std::vector<std::size_t>& ends, unsigned jobs,
                 const StopPredicate& should_stop,
                 const std::function<void(std::size_t item)>& work, InOrderLimits limits) {
    run_jobs_in_order(
        ends.size(), jobs, should_stop,
        [&](std::size_t batch, unsigned /*worker*/) {
            for (std::size_t i = batch == 0 ? 0 : ends[batch - 1]; i < ends[batch]; ++i) work(i);
        },
        [](std::size_t /*batch*/) {}, limits);
}

SerialStop::SerialStop(const StopPredicate& should_stop) {
    if (!should_stop) return;
    ask_ = [this, &should_stop] {
        const std::lock_guard lock(asking_);
        return should_stop();
    };
}

void run_jobs_in_order(std::size_t count, unsigned jobs, const StopPredicate& should_stop,
                       const std::function<void(std::size_t item, unsigned worker)>& work,
                       const std::function<void(std::size_t item)>& done, InOrderLimits limits) {
    const auto tell_failed = [&](std::size_t item) noexcept {
        if (limits.failed_item == nullptr) return;
        std::size_t seen = limits.failed_item->load();
        while (item < seen && !limits.failed_item->compare_exchange_weak(seen, item)) {
        }
    };
    if (jobs <= 1 || count <= 1) {
        std::size_t i = 0;
        try {
            for (; i < count; ++i) {
                if (should_stop && should_stop()) throw CancelledError();
                work(i, 0);
                done(i);
            }
        } catch (...) {
            tell_failed(i);
            throw;
        }
        return;
    }

    // Items started but not yet done: a slow item holds back the others after this many, so
    // that finished items (and what they hold) do not pile up behind it. Twice the jobs keeps
    // every thread busy while the calling thread is done with one item.
    const std::size_t window = limits.window > 0 ? limits.window : std::size_t{2} * jobs;
    std::vector<State> states(window, State::waiting);  // item i's at i % window
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;      // the next item to start
    std::size_t finished = 0;  // items `done` is through with
    bool halted = false;       // no item starts any more
    std::size_t error_item = count;
    std::exception_ptr error;

    const auto fail = [&](std::size_t item, std::exception_ptr e) {  // with `mutex` held
        tell_failed(item);
        if (item < error_item) {
            error_item = item;
            error = std::move(e);
        }
        halted = true;
        changed.notify_all();
    };

    const auto worker = [&](unsigned id) {
        for (;;) {
            std::size_t item = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock,
                             [&] { return halted || next >= count || next < finished + window; });
                if (halted || next >= count) return;
                item = next++;
                states[item % window] = State::running;
            }
            try {
                work(item, id);
                const std::lock_guard lock(mutex);
                states[item % window] = State::ended;
                changed.notify_all();
            } catch (...) {
                const std::lock_guard lock(mutex);
                states[item % window] = State::failed;
                fail(item, std::current_exception());
                return;
            }
        }
    };

    std::vector<std::thread> threads;
    const auto halt_and_join = [&]() noexcept {
        {
            const std::lock_guard lock(mutex);
            halted = true;
            changed.notify_all();
        }
        for (std::thread& thread : threads) thread.join();
    };
    try {
        threads.reserve(jobs);
        for (unsigned id = 0; id < jobs && id < count; ++id) threads.emplace_back(worker, id);
    } catch (...) {
        halt_and_join();
        throw;
    }

    while (finished < count) {
        // The ask before each item, on this thread and in the order of the items, as with one
        // job: a stop asked for while an item was done is met before the next one is, and
        // items already running beyond it are only wasted work in the staging folder.
        std::exception_ptr refused;
        try {
            if (should_stop && should_stop()) throw CancelledError();
        } catch (...) {
            refused = std::current_exception();
        }
        if (refused) {
            const std::lock_guard lock(mutex);
            fail(finished, std::move(refused));
            break;
        }
        {
            std::unique_lock lock(mutex);
            State& state = states[finished % window];
            // An item that has not started by the halt never will.
            changed.wait(lock, [&] {
                return state == State::ended || state == State::failed ||
                       (halted && finished >= next);
            });
            if (state != State::ended) break;
            state = State::waiting;
        }
        try {
            done(finished);
        } catch (...) {
            const std::lock_guard lock(mutex);
            fail(finished, std::current_exception());
            break;
        }
        // Only now may the item that takes this one's place in the window start: what the
        // item left for `done` is gone.
        const std::lock_guard lock(mutex);
        ++finished;
        changed.notify_all();
    }
    halt_and_join();
    if (error) std::rethrow_exception(error);
}

}  // namespace quelvar
