#include "core/content/hash_cache.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/core/content/hash_cache_support.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/support/tiny_file_system.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::clock_on_day;
using testing::made_up_hash;
using testing::made_up_status;

// A forked process that runs `body` and exits with what it returns, without running this
// process's exit handlers.
pid_t start_child(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    return child;
}

int wait_for(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// The ids of [from, to) whose entries the cache gives wrongly, and how many it gives at all.
std::pair<int, int> wrong_and_found(HashCache& cache, std::uint64_t from, std::uint64_t to) {
    int wrong = 0;
    int found = 0;
    for (std::uint64_t id = from; id < to; ++id) {
        const auto hash = cache.lookup(made_up_status(id));
        found += hash ? 1 : 0;
        wrong += hash && *hash != made_up_hash(id) ? 1 : 0;
    }
    return {wrong, found};
}

// Two processes store and look up in one cache at once: each waits for the other's batches
// instead of failing, and every entry either stored is there.
TEST(HashCachePosix, TwoProcessesAtOnce) {
    testing::TempTree tree;
    const fs::path folder = tree.path("cache");
    constexpr std::uint64_t EACH = 20'000;
    const auto work = [&](std::uint64_t from) {
        HashCache cache(folder, clock_on_day(20'000));
        if (!cache.usable()) return 1;
        for (std::uint64_t id = from; id < from + EACH; ++id) {
            if (cache.lookup(made_up_status(id + EACH))) {
                // The other process's entry, when it got there first: its own hash.
                if (cache.lookup(made_up_status(id + EACH)) != made_up_hash(id + EACH)) return 2;
            }
            cache.store(made_up_status(id), made_up_hash(id));
        }
        cache.close();
        return cache.take_notice() ? 3 : 0;
    };
    const pid_t child = start_child([&] { return work(EACH); });
    EXPECT_EQ(work(0), 0);
    const int status = wait_for(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    HashCache cache(folder, clock_on_day(20'000));
    EXPECT_EQ(wrong_and_found(cache, 0, 2 * EACH), std::make_pair(0, static_cast<int>(2 * EACH)));
}

// A process killed while it writes batches leaves a cache that the next run opens as it is,
// finds in it only right hashes, and writes to.
TEST(HashCachePosix, AKilledWriterLeavesAWorkingCache) {
    testing::TempTree tree;
    const fs::path folder = tree.path("cache");
    const pid_t child = start_child([&] {
        HashCache cache(folder, clock_on_day(20'000));
        for (std::uint64_t id = 0;; ++id) cache.store(made_up_status(id), made_up_hash(id));
        return 0;
    });
    // Killed a little after a batch was committed, so most likely within the next one.
    const fs::path journal = folder / (std::string(HashCache::FILE_NAME) + "-wal");
    for (int waited = 0; waited < 3000; ++waited) {
        std::error_code error;
        if (fs::file_size(journal, error) > 1'000'000 && !error) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    ::kill(child, SIGKILL);
    const int status = wait_for(child);
    ASSERT_TRUE(WIFSIGNALED(status));

    HashCache cache(folder, clock_on_day(20'001));
    ASSERT_TRUE(cache.usable());
    EXPECT_FALSE(cache.take_notice());
    const auto [wrong, found] = wrong_and_found(cache, 0, 100'000);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(found, 0);
    cache.store(made_up_status(1'000'000), made_up_hash(1'000'000));
    cache.flush();
    EXPECT_EQ(cache.lookup(made_up_status(1'000'000)), made_up_hash(1'000'000));
}

// A full disk: the batches that no longer fit are dropped, and what was kept before is still
// found, right.
TEST(HashCachePosix, AFullDiskDropsStoresAndKeepsAnswering) {
    testing::TempTree tree;
    const testing::TinyFileSystem disk(tree.path("disk"), "512k");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs here";
    HashCache cache(tree.path("disk"), clock_on_day(20'000));
    ASSERT_TRUE(cache.usable());
    for (std::uint64_t id = 0; id < 50'000; ++id) cache.store(made_up_status(id), made_up_hash(id));
    cache.flush();
    const auto [wrong, found] = wrong_and_found(cache, 0, 50'000);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(found, 0);
    EXPECT_LT(found, 50'000);
    cache.close();
    EXPECT_FALSE(cache.take_notice());
}

// A folder the user may not write: no file can be made there, and the run goes on.
TEST(HashCachePosix, AFolderThatCannotBeWrittenGivesAnEmptyCache) {
    testing::TempTree tree;
    const fs::path folder = tree.dir("locked");
    testing::open_for_everyone(folder);
    ::chmod(folder.c_str(), 0555);
    const std::string result = testing::run_unprivileged([&] {
        std::string out;
        for (const fs::path& place : {folder, folder / "cache"}) {
            HashCache cache(place, clock_on_day(20'000));
            cache.store(made_up_status(1), made_up_hash(1));
            cache.flush();
            const auto notice = cache.take_notice();
            out += std::string(cache.usable() ? "usable" : "unusable") + "," +
                   (cache.lookup(made_up_status(1)) ? "hit" : "miss") + "," +
                   (notice && notice->kind == CacheNotice::Kind::unusable ? "told" : "untold") +
                   ";";
        }
        return out;
    });
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(result, "unusable,miss,told;unusable,miss,told;");
}

}  // namespace
}  // namespace quelvar
