/*
 * Tests running numbered items on several threads while their results are handed over in item
 * order, and checks how a list of weights is cut into batches. The work callbacks run on worker
 * threads and note what they did in locked records or atomics; the tests force an awkward
 * interleaving with sleeps and flags, then compare what was noted once the call has returned or
 * thrown. Waits have an upper limit, so a wrong order shows up as a failed expectation. Upper
 * bounds on started items are loose where thread timing decides, while the order of handed-over
 * items is compared exactly.
 */
#include "core/ordered_jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quelvar {
namespace {

using namespace std::chrono_literals;

// One job is the sequential baseline, where some expectations are exact; the larger counts get
// ranges instead.
constexpr unsigned JOB_COUNTS[] = {1, 2, 4, 8};

// Waits up to two seconds for `flag`, so that a broken order fails the test, not hangs it.
void wait_for(const std::atomic<bool>& flag) {
    // Returns the same way whether the flag was set or the tries ran out, so a caller that depends
    // on the flag has to check it afterwards.
    for (int i = 0; i < 2000 && !flag.load(); ++i) std::this_thread::sleep_for(1ms);
}

// What the threads did, kept under one lock.
struct Record {
    std::mutex mutex;
    std::vector<std::size_t> started;
    // Neighbouring elements of a vector<bool> share storage, so even threads writing different
    // items need the lock here.
    std::vector<bool> ended;
    std::vector<std::size_t> done;

    explicit Record(std::size_t count) : ended(count, false) {}
    void start(std::size_t i) {
        const std::lock_guard lock(mutex);
        started.push_back(i);
    }
    void end(std::size_t i) {
        const std::lock_guard lock(mutex);
        ended[i] = true;
    }
};

TEST(OrderedJobs, DoneComesInOrderOnTheCallingThreadWhileASlowItemHoldsTheRest) {
    constexpr std::size_t count = 40;
    constexpr std::size_t slow = 2;
    for (const unsigned jobs : JOB_COUNTS) {
        Record record(count);
        std::size_t started_while_slow = 0;
        const auto caller = std::this_thread::get_id();
        run_jobs_in_order(
            count, jobs, {},
            [&](std::size_t i, unsigned worker) {
                EXPECT_LT(worker, jobs);
                record.start(i);
                if (i == slow) {
                    std::this_thread::sleep_for(200ms);
                    // Taken only after the sleep, so that the other workers can record their
                    // starts meanwhile, and released at the end of this block because end() below
                    // locks the same non-recursive mutex.
                    const std::lock_guard lock(record.mutex);
                    started_while_slow = record.started.size();
                }
                record.end(i);
            },
            [&](std::size_t i) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                // Workers may still be ending later items while this callback runs, so reading the
                // flags needs the lock too.
                const std::lock_guard lock(record.mutex);
                for (std::size_t j = 0; j <= i; ++j) EXPECT_TRUE(record.ended[j]) << j;
                record.done.push_back(i);
            });
        std::vector<std::size_t> all(count);
        for (std::size_t i = 0; i < count; ++i) all[i] = i;
        EXPECT_EQ(record.done, all) << jobs << " jobs";
        EXPECT_EQ(record.started.size(), count) << jobs << " jobs";
        // The others go on while the slow item runs, but only a few times the job count
        // beyond it.
        if (jobs == 1) {
            // Alone, the slow item 2 has seen the starts of 0, 1 and itself: 3.
            EXPECT_EQ(started_while_slow, slow + 1);
        } else {
            EXPECT_GT(started_while_slow, slow + 1) << jobs << " jobs";
            // With 8 jobs the limit is 2 + 4 * 8 = 34, still below the 40 items, so running ahead
            // without a bound would fail here.
            EXPECT_LE(started_while_slow, slow + std::size_t{4} * jobs) << jobs << " jobs";
        }
    }
}

TEST(OrderedJobs, AStopIsAskedBeforeEachItemInOrderAndStartsNothingMore) {
    constexpr std::size_t count = 30;
    constexpr int stop_at = 7;  // the ask before item 6
    for (const unsigned jobs : JOB_COUNTS) {
        Record record(count);
        std::atomic<int> asking{0};
        // A plain int is enough as long as asks never overlap; the atomic beside it detects an
        // overlap, and the sleep within the ask gives one time to show.
        int asks = 0;
        EXPECT_THROW(run_jobs_in_order(
                         count, jobs,
                         [&] {
                             EXPECT_EQ(++asking, 1) << "two asks at once";
                             std::this_thread::sleep_for(1ms);
                             // Asks 1 to 6 let items 0 to 5 through and the seventh stops the run.
                             // An eighth ask would also be told to stop, but would show in the
                             // count checked below.
                             const bool stop = ++asks >= stop_at;
                             --asking;
                             return stop;
                         },
                         [&](std::size_t i, unsigned) {
                             record.start(i);
                             record.end(i);
                         },
                         [&](std::size_t i) { record.done.push_back(i); }),
                     CancelledError)
            << jobs << " jobs";
        EXPECT_EQ(asks, stop_at) << jobs << " jobs";
        // Asked in order on the calling thread, as with one job; threads ran ahead of the
        // asks by no more than their window, and nothing started after the stop.
        const std::size_t started = record.started.size();
        EXPECT_GE(started, std::size_t{stop_at - 1}) << jobs << " jobs";
        // With 8 jobs at most 6 + 16 = 22 of the 30 items may have started.
        EXPECT_LE(started, std::size_t{stop_at - 1} + std::size_t{2} * jobs) << jobs << " jobs";
        // Items let through before the stop are still finished and handed over, though the call
        // ends by throwing.
        EXPECT_EQ(record.done, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5})) << jobs << " jobs";
    }
}

TEST(OrderedJobs, TheFirstFailureInOrderIsThrownEvenWhenALaterOneCameFirst) {
    // Item 3 fails only after item 5 has failed (with one job, item 3 fails at once).
    constexpr std::size_t count = 30;
    for (const unsigned jobs : JOB_COUNTS) {
        Record record(count);
        std::atomic<bool> five_failed{false};
        try {
            run_jobs_in_order(
                count, jobs, {},
                [&](std::size_t i, unsigned) {
                    record.start(i);
                    if (i == 3) {
                        // With one job item 5 cannot start before item 3 returns, so waiting for
                        // it would only use up the whole time limit.
                        if (jobs > 1) {
                            wait_for(five_failed);
                            std::this_thread::sleep_for(20ms);  // item 5's error is seen first
                        }
                        throw std::runtime_error("item 3");
                    }
                    if (i == 5) {
                        // Set before the throw, as nothing after it would run; the waiting item
                        // therefore sleeps a little longer to let the exception be caught.
                        five_failed = true;
                        throw std::runtime_error("item 5");
                    }
                    record.end(i);
                },
                [&](std::size_t i) { record.done.push_back(i); });
            ADD_FAILURE() << jobs << " jobs: no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "item 3") << jobs << " jobs";
        }
        // Confirms that item 3 went on because item 5 had failed, not because its wait ran out.
        EXPECT_TRUE(jobs == 1 || five_failed.load()) << jobs << " jobs";
        // Item 4 may well have ended, but it comes after the failed item and so is not handed
        // over.
        EXPECT_EQ(record.done, (std::vector<std::size_t>{0, 1, 2})) << jobs << " jobs";
        // Nothing starts once a failure is seen: only items within reach of the window
        // before item 5 failed.
        for (const std::size_t i : record.started)
            EXPECT_LT(i, 3 + std::size_t{4} * jobs) << jobs << " jobs";
    }
}

TEST(OrderedJobs, ResultsComeInOrderAndOnlyItemsAfterAFailureAreToldOfIt) {
    // Item 2 fails once items 3 and 4 have started and while items 0 and 1 are still at
    // work; items 3 and 4 wait until they are told that an item before them failed. Items 0
    // and 1 are not told, and end well.
    constexpr std::size_t count = 5;
    // Five jobs give each item its own thread, which the waits need: all five items are at work at
    // the same time.
    for (const unsigned jobs : {1U, 5U}) {
        // Starts at the item count, which is above every index, so no item finds a failure before
        // it until one is recorded.
        std::atomic<std::size_t> failed_item = count;
        std::atomic<bool> two_failed{false};
        std::atomic<int> started_after_two{0};
        std::vector<std::string> consumed;
        std::vector<int> told(count, 0);  // one element per item: threads write their own
        try {
            run_in_order(
                count, jobs, {},
                [&](std::size_t i) {
                    if (i > 2) ++started_after_two;
                    if (i == 2) {
                        for (int wait = 0; jobs > 1 && wait < 2000 && started_after_two < 2;
                             ++wait) {
                            std::this_thread::sleep_for(1ms);
                        }
                        two_failed = true;
                        throw std::runtime_error("item 2");
                    }
                    if (i < 2 && jobs > 1) {
                        wait_for(two_failed);
                        std::this_thread::sleep_for(20ms);
                    }
                    // Item 3 waits while the value is 5 and goes on once it is 2, since 2 lies
                    // before it.
                    for (int wait = 0; i > 2 && wait < 2000 && failed_item.load() >= i; ++wait) {
                        std::this_thread::sleep_for(1ms);
                    }
                    // For items 0 and 1 the recorded 2 is not smaller than their index, so they
                    // note 0 even though the failure has already happened.
                    told[i] = failed_item.load() < i ? 1 : 0;
                    return "result " + std::to_string(i);
                },
                [&](std::size_t i, std::string result) {
                    consumed.push_back(std::to_string(i) + ": " + result);
                },
                {.window = 0, .failed_item = &failed_item});
            ADD_FAILURE() << jobs << " jobs: no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "item 2") << jobs << " jobs";
        }
        EXPECT_EQ(consumed, (std::vector<std::string>{"0: result 0", "1: result 1"}))
            << jobs << " jobs";
        EXPECT_EQ(failed_item.load(), 2u) << jobs << " jobs";
        EXPECT_EQ(told[0] + told[1], 0) << jobs << " jobs";
        // With one job items 3 and 4 never start, so their entries stay 0.
        if (jobs > 1) {
            EXPECT_EQ(told[3] + told[4], 2) << jobs << " jobs";
        }
    }
}

TEST(OrderedJobs, AFailureOfDoneEndsTheRunAfterEveryThreadEnds) {
    constexpr std::size_t count = 30;
    for (const unsigned jobs : JOB_COUNTS) {
        std::atomic<int> running{0};
        std::vector<std::size_t> done;
        try {
            run_jobs_in_order(
                count, jobs, {},
                [&](std::size_t, unsigned) {
                    ++running;
                    std::this_thread::sleep_for(1ms);
                    --running;
                },
                [&](std::size_t i) {
                    // Recorded before the throw, so item 4 itself is in the expected list.
                    done.push_back(i);
                    if (i == 4) throw std::logic_error("done 4");
                });
            ADD_FAILURE() << jobs << " jobs: no error";
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()), "done 4") << jobs << " jobs";
        }
        // A worker outliving the call could still be counted here, and would go on using locals of
        // this loop after they are gone.
        EXPECT_EQ(running.load(), 0) << jobs << " jobs";
        EXPECT_EQ(done, (std::vector<std::size_t>{0, 1, 2, 3, 4})) << jobs << " jobs";
    }
}

TEST(BatchEndsTest, BatchesEndAtTheirCountOrTheirWeightAndAHeavyItemGoesAlone) {
    struct Case {
        std::vector<std::uint64_t> weights;
        // Each end is the index one past the batch's last item.
        std::vector<std::size_t> ends;
    };
    // The limits passed below are 2 items and a weight of 10. In the last case 20 closes a batch
    // at 1, the two light items fill one up to 3, 30 closes the next at 4, and the leftover item
    // ends at 5.
    const std::vector<Case> cases = {
        {{}, {}},
        {{1, 1, 1, 1, 1}, {2, 4, 5}},       // two items at most
        {{1, 9, 1, 1}, {2, 4}},             // the weight reached with the second
        {{20, 1, 1, 30, 1}, {1, 3, 4, 5}},  // heavy items alone
    };
    for (const Case& c : cases) {
        EXPECT_EQ(batch_ends(
                      c.weights.size(), [&](std::size_t i) { return c.weights[i]; }, 2, 10),
                  c.ends);
    }
}

}  // namespace
}  // namespace quelvar
