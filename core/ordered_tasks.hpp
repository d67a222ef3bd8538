#pragma once
// Independent tasks run on a few threads, their results taken in task order.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace quelvar {

/// Runs `work(i)` for every i in [0, count) on up to `threads` threads and hands each result
/// to `consume(i, result)` on the calling thread, strictly in the order of i. The first error
/// of any task or of `consume` sets `abandon`, ends the whole run and is rethrown here once
/// every thread has ended; tasks should watch `abandon` to end early. With one thread (or one
/// task) everything runs on the calling thread.
template <class Work, class Consume>
void run_in_order(std::size_t count, unsigned threads, std::atomic<bool>& abandon, Work work,
                  Consume consume) {
    if (threads <= 1 || count <= 1) {
        try {
            for (std::size_t i = 0; i < count; ++i) consume(i, work(i));
        } catch (...) {
            abandon.store(true);
            throw;
        }
        return;
    }

    using Result = decltype(work(std::size_t{}));
    struct Slot {
        std::optional<Result> result;
        bool done = false;
    };
    std::vector<Slot> slots(count);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next_task = 0;
    std::size_t next_consumed = 0;
    std::exception_ptr first_error;
    // Workers run at most this far ahead of the consumer, so that unconsumed results (whole
    // folders' keys) do not pile up when an early task is slow.
    const std::size_t ahead = threads;

    const auto fail = [&](std::exception_ptr error) {  // call with the mutex held
        if (!first_error) first_error = std::move(error);
        abandon.store(true);
        changed.notify_all();
    };
    const auto worker = [&] {
        for (;;) {
            std::size_t task = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] {
                    return abandon.load() || next_task >= count ||
                           next_task < next_consumed + ahead;
                });
                if (abandon.load() || next_task >= count) return;
                task = next_task++;
            }
            try {
                Result result = work(task);
                std::lock_guard lock(mutex);
                slots[task].result.emplace(std::move(result));
                slots[task].done = true;
                changed.notify_all();
            } catch (...) {
                std::lock_guard lock(mutex);
                fail(std::current_exception());
                return;
            }
        }
    };

    std::vector<std::thread> pool;
    const auto stop_and_join = [&]() noexcept {
        {
            std::lock_guard lock(mutex);
            abandon.store(true);
            changed.notify_all();
        }
        for (std::thread& thread : pool) thread.join();
    };
    try {
        pool.reserve(threads);
        for (unsigned t = 0; t < threads && t < count; ++t) pool.emplace_back(worker);
    } catch (...) {
        stop_and_join();
        throw;
    }

    for (std::size_t i = 0; i < count; ++i) {
        std::optional<Result> result;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return first_error || slots[i].done; });
            if (first_error) break;
            result = std::move(slots[i].result);
            slots[i].result.reset();
            next_consumed = i + 1;
            changed.notify_all();
        }
        try {
            consume(i, std::move(*result));
        } catch (...) {
            std::lock_guard lock(mutex);
            fail(std::current_exception());
            break;
        }
    }
    stop_and_join();
    if (first_error) std::rethrow_exception(first_error);
}

}  // namespace quelvar
