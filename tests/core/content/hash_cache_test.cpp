#include "core/content/hash_cache.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/paths.hpp"
#include "tests/core/content/hash_cache_support.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using platform::FileStatus;
using testing::clock_a_day_ahead;
using testing::clock_on_day;
using testing::made_up_hash;
using testing::made_up_status;
using testing::TempTree;

FileStatus status_of(const fs::path& path) {
    return platform::full_file_status(platform::text_of_path(path));
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Rewrites `rel` in place with `bytes`, again until its change time moves (the file system's
// clock may tick more coarsely than a test runs), and puts its modification time back.
void rewrite_in_place(const TempTree& tree, std::string_view rel, const std::string& bytes) {
    const fs::path path = tree.path(rel);
    const FileStatus before = status_of(path);
    for (int attempt = 0; attempt < 200 && status_of(path).ctime_ns == before.ctime_ns; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        write_bytes(path, bytes);
    }
    tree.set_mtime(rel, before.mtime_ns / 1'000'000'000, before.mtime_ns % 1'000'000'000);
}

// A file changed in any way a program may change it is a miss; an untouched one a hit. The
// cases that size and modification time alone would take for the old file: an editor that
// rewrites in place and puts the old time back, and a file put in another's place with its
// size and time.
TEST(HashCache, AChangedFileIsNeverTakenForItsOldSelf) {
    struct Case {
        const char* name;
        std::function<void(const TempTree&)> change;
        bool hit;
    };
    const Case cases[] = {
        {"untouched", [](const TempTree&) {}, true},
        {"rewritten_in_place_with_old_time",
         [](const TempTree& tree) { rewrite_in_place(tree, "photo.jpg", "other bytes!"); }, false},
        {"replaced_by_another_with_same_size_and_time",
         [](const TempTree& tree) {
             const FileStatus old = status_of(tree.path("photo.jpg"));
             tree.file("other.jpg", "other bytes!");
             tree.set_mtime("other.jpg", old.mtime_ns / 1'000'000'000,
                            old.mtime_ns % 1'000'000'000);
             fs::rename(tree.path("other.jpg"), tree.path("photo.jpg"));
         },
         false},
    };
    for (const Case& c : cases) {
        TempTree tree;
        const fs::path photo = tree.file("photo.jpg", "photo bytes!");
        const FileStatus stored = status_of(photo);
        ASSERT_TRUE(stored.identified);
        {
            HashCache cache(tree.path("cache"), clock_a_day_ahead());
            ASSERT_TRUE(cache.usable()) << c.name;
            cache.store(stored, made_up_hash(1));
        }
        c.change(tree);
        const FileStatus now = status_of(photo);
        EXPECT_EQ(now.size, stored.size) << c.name;
        EXPECT_EQ(now.mtime_ns, stored.mtime_ns) << c.name;
        HashCache cache(tree.path("cache"), clock_a_day_ahead());
        EXPECT_EQ(cache.lookup(now), c.hit ? std::optional(made_up_hash(1)) : std::nullopt)
            << c.name;
    }
}

TEST(HashCache, AFileChangedWithinTheLastSecondsIsNotKept) {
    TempTree tree;
    const FileStatus status = status_of(tree.file("new.jpg", "just written"));
    HashCache cache(tree.path("cache"), Clock{});
    cache.store(status, made_up_hash(1));
    cache.flush();
    EXPECT_EQ(cache.lookup(status), std::nullopt);
}

// The bytes of a file our cache made, with the header's application id (offset 68) and
// format version (offset 60) replaced, as another program's database or a later format has
// them.
std::string with_marks(std::string database, std::uint32_t application, std::uint32_t version) {
    for (int i = 0; i < 4; ++i) {
        database[68 + i] = static_cast<char>(application >> (24 - 8 * i));
        database[60 + i] = static_cast<char>(version >> (24 - 8 * i));
    }
    return database;
}

// A database whose hashes table is damaged past its first pages, where an open does not look.
std::string with_damaged_pages(std::string database) {
    std::mt19937 random(7);
    for (std::size_t i = 2 * 4096; i < database.size(); ++i)
        database[i] = static_cast<char>(random());
    return database;
}

TEST(HashCache, ADamagedOrForeignFileIsSetAsideAndANewOneMade) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& ours)> bytes;
        bool found_at_open;  // else by a lookup, and set aside when the cache closes
    };
    const Case cases[] = {
        {"random_bytes",
         [](const std::string&) {
             std::string bytes(10'000, '\0');
             std::mt19937 random(1);
             for (char& byte : bytes) byte = static_cast<char>(random());
             return bytes;
         },
         true},
        {"another_programs_database",
         [](const std::string& ours) { return with_marks(ours, 0x12345678, 3); }, true},
        {"a_plain_database", [](const std::string& ours) { return with_marks(ours, 0, 0); }, true},
        {"a_later_format", [](const std::string& ours) { return with_marks(ours, 0x51564843, 2); },
         true},
        {"damaged_pages", with_damaged_pages, false},
    };
    for (const Case& c : cases) {
        TempTree tree;
        const fs::path folder = tree.path("cache");
        const fs::path file = folder / HashCache::FILE_NAME;
        {
            HashCache cache(folder, clock_on_day(20'000));
            for (std::uint64_t id = 1; id <= 2000; ++id)
                cache.store(made_up_status(id), made_up_hash(id));
        }
        const std::string damaged = c.bytes(testing::read_file(file));
        write_bytes(file, damaged);

        HashCache cache(folder, clock_on_day(20'001));
        std::optional<CacheNotice> notice = cache.take_notice();
        if (!c.found_at_open) {
            EXPECT_FALSE(notice) << c.name;
            for (std::uint64_t id = 1; id <= 2000; ++id)
                ASSERT_NE(cache.lookup(made_up_status(id)), made_up_hash(id)) << c.name;
            EXPECT_FALSE(cache.usable()) << c.name;
            cache.close();
            notice = cache.take_notice();
            cache = HashCache(folder, clock_on_day(20'001));
            EXPECT_FALSE(cache.take_notice()) << c.name;
        }
        ASSERT_TRUE(notice) << c.name;
        EXPECT_EQ(notice->kind, CacheNotice::Kind::set_aside) << c.name;
        EXPECT_EQ(notice->file, file) << c.name;
        EXPECT_EQ(testing::read_file(notice->aside), damaged) << c.name;
        EXPECT_EQ(notice->aside.parent_path(), folder) << c.name;
        EXPECT_FALSE(cache.take_notice()) << c.name;  // told once

        // A new cache, empty and working.
        ASSERT_TRUE(cache.usable()) << c.name;
        EXPECT_EQ(cache.lookup(made_up_status(1)), std::nullopt) << c.name;
        cache.store(made_up_status(1), made_up_hash(1));
        cache.flush();
        EXPECT_EQ(cache.lookup(made_up_status(1)), made_up_hash(1)) << c.name;
    }
}

TEST(HashCache, ACacheThatCannotBeMadeKnowsNothingAndKeepsNothing) {
    TempTree tree;
    tree.file("a_file", "not a folder");
    tree.dir("folder_at_name/" + std::string(HashCache::FILE_NAME));
    for (const fs::path& folder : {tree.path("a_file/cache"), tree.path("folder_at_name")}) {
        HashCache cache(folder, clock_on_day(20'000));
        EXPECT_FALSE(cache.usable()) << folder;
        const auto notice = cache.take_notice();
        ASSERT_TRUE(notice) << folder;
        EXPECT_EQ(notice->kind, CacheNotice::Kind::unusable) << folder;
        cache.store(made_up_status(1), made_up_hash(1));
        cache.flush();
        EXPECT_EQ(cache.lookup(made_up_status(1)), std::nullopt) << folder;
    }
    HashCache none;
    EXPECT_FALSE(none.usable());
    EXPECT_EQ(none.lookup(made_up_status(1)), std::nullopt);
    EXPECT_FALSE(none.take_notice());
}

// Two caches on one file, each used by two threads that store and look up at once: every
// entry stored is found by both, with its own hash.
TEST(HashCache, SeveralCachesAndThreadsOnOneFile) {
    TempTree tree;
    constexpr std::uint64_t PER_THREAD = 6000;
    HashCache first(tree.path("cache"), clock_on_day(20'000));
    HashCache second(tree.path("cache"), clock_on_day(20'000));
    ASSERT_TRUE(first.usable() && second.usable());
    const auto work = [&](HashCache& cache, std::uint64_t from) {
        for (std::uint64_t id = from; id < from + PER_THREAD; ++id) {
            EXPECT_EQ(cache.lookup(made_up_status(id)), std::nullopt);
            cache.store(made_up_status(id), made_up_hash(id));
            if (id % 7 == 0 && id > from) {
                // Stored by this thread earlier: found, or still pending in a batch.
                const auto found = cache.lookup(made_up_status(id - 1));
                if (found) {
                    EXPECT_EQ(*found, made_up_hash(id - 1));
                }
            }
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(work, std::ref(first), 0 * PER_THREAD);
    threads.emplace_back(work, std::ref(first), 1 * PER_THREAD);
    threads.emplace_back(work, std::ref(second), 2 * PER_THREAD);
    threads.emplace_back(work, std::ref(second), 3 * PER_THREAD);
    for (std::thread& thread : threads) thread.join();
    first.flush();
    second.flush();
    for (HashCache* cache : {&first, &second}) {
        std::uint64_t wrong = 0;
        for (std::uint64_t id = 0; id < 4 * PER_THREAD; ++id)
            wrong += cache->lookup(made_up_status(id)) != made_up_hash(id);
        EXPECT_EQ(wrong, 0U);
    }
    EXPECT_FALSE(first.take_notice());
    EXPECT_FALSE(second.take_notice());
}

// Entries unseen for `keep_days` go, a lookup renews an entry once it is `renew_days` old,
// and past the bound the longest unseen go.
TEST(HashCache, OldEntriesGoAndTheBoundHolds) {
    TempTree tree;
    const fs::path folder = tree.path("cache");
    const HashCacheLimits limits{100, 90, 30};
    const auto open_on = [&](std::int64_t day) {
        return HashCache(folder, clock_on_day(day), limits);
    };
    {
        HashCache cache = open_on(20'000);
        cache.store(made_up_status(1), made_up_hash(1));
        cache.store(made_up_status(2), made_up_hash(2));
    }
    {
        HashCache cache = open_on(20'040);  // renews 1 (40 days old), leaves 2
        EXPECT_EQ(cache.lookup(made_up_status(1)), made_up_hash(1));
    }
    open_on(20'100).close();  // 2 now unseen for 100 days, 1 for 60
    {
        HashCache cache = open_on(20'100);
        EXPECT_EQ(cache.lookup(made_up_status(1)), made_up_hash(1));
        EXPECT_EQ(cache.lookup(made_up_status(2)), std::nullopt);
        for (std::uint64_t id = 100; id < 250; ++id)
            cache.store(made_up_status(id), made_up_hash(id));
        cache.flush();
        int kept = 0;
        for (std::uint64_t id = 100; id < 250; ++id)
            kept += cache.lookup(made_up_status(id)) ? 1 : 0;
        EXPECT_EQ(kept + (cache.lookup(made_up_status(1)) ? 1 : 0), 90);
    }
}

}  // namespace
}  // namespace quelvar
