#include "core/platform/faults.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/platform/file.hpp"
#include "tests/support/temp_tree.hpp"

namespace quelvar {
namespace {

using platform::Call;
using testing::TempTree;

// Creates the new file `name` in `tree` through the seam; the error, if any.
std::error_code create(const TempTree& tree, const std::string& name) {
    std::error_code error;
    const platform::File file = platform::File::create_exclusive(tree.path(name), error);
    return error;
}

TEST(FaultsTest, OnlyTheChosenCallFailsAndOnlyOnce) {
    TempTree tree;
    std::vector<std::string> outcomes;
    {
        const platform::FaultScope faults;
        platform::fail_nth(Call::create_exclusive, 2, EIO);
        platform::fail_nth(Call::write, 1, ENOSPC);  // another call's choice changes nothing
        for (int i = 0; i < 4; ++i) {
            const std::error_code error = create(tree, "f" + std::to_string(i));
            outcomes.push_back(error ? error.message() : "created");
        }
        EXPECT_TRUE(platform::fault_happened(Call::create_exclusive));
        EXPECT_FALSE(platform::fault_happened(Call::write));
    }
    EXPECT_EQ(outcomes, (std::vector<std::string>{
                            "created", std::error_code(EIO, std::generic_category()).message(),
                            "created", "created"}));
    // Once the scope is gone, the choice left for the write is gone as well.
    std::error_code error;
    platform::File file = platform::File::create_exclusive(tree.path("after"), error);
    ASSERT_FALSE(error);
    file.write_some("x", 1, error);
    EXPECT_FALSE(error);
}

TEST(FaultsTest, CallsFromManyThreadsCountAsOne) {
    // The runner calls the Core on a worker thread: of all calls, exactly the n-th fails.
    TempTree tree;
    constexpr int THREADS = 4;
    constexpr int CALLS = 50;
    const platform::FaultScope faults;
    platform::fail_nth(Call::create_exclusive, 77, EIO);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    threads.reserve(THREADS);
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < CALLS; ++i) {
                if (create(tree, std::to_string(t) + "_" + std::to_string(i))) ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 1);
}

}  // namespace
}  // namespace quelvar
