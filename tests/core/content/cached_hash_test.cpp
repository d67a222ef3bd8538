/*
 * Checks that hashing a file through the cache reads its bytes once and afterwards answers from
 * the stored entry, whether or not the caller's status carries the file's identity. Each round
 * hashes the same photo twice against one cache, with a flush between, and a byte counter shows
 * whether the file was read.
 */
#include "core/content/cached_hash.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/platform/paths.hpp"
#include "tests/core/content/hash_cache_support.hpp"
#include "tests/support/platform_skip.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using platform::FileStatus;

// The status a walk reads: with the identity where the same call gives it (POSIX), or as a
// Windows listing has it, size and time alone.
FileStatus walked(const fs::path& path, bool with_identity) {
    const FileStatus status = platform::file_status(platform::text_of_path(path));
    EXPECT_EQ(status.identified, !testing::ON_WINDOWS);
    if (with_identity) return platform::full_file_status(platform::text_of_path(path));
    FileStatus listed;
    listed.size = status.size;
    listed.mtime_ns = status.mtime_ns;
    return listed;
}

TEST(CachedHash, ReadOnceThenFromTheCacheWithOrWithoutTheWalksIdentity) {
    for (const bool with_identity : {true, false}) {
        // A fresh tree for each round, or the second would find the first one's cache folder.
        testing::TempTree tree;
        const fs::path photo = tree.file("photo.jpg", "photo bytes");
        const auto path_of_photo = [&] { return photo; };
        // With the real time, the photo just written would count as too recently changed and its
        // hash would not be kept.
        HashCache cache(tree.path("cache"), testing::clock_a_day_ahead());
        std::uint64_t read = 0;
        const ByteProgress count = [&](std::uint64_t bytes) { read += bytes; };

        const FileHash first =
            hash_with_cache(path_of_photo, walked(photo, with_identity), cache, {}, count);
        EXPECT_FALSE(first.from_cache);
        EXPECT_EQ(first.hash, hash_bytes("photo bytes"));
        EXPECT_EQ(read, 11U);
        // A stored entry may still be pending in a batch, where a lookup can miss it.
        cache.flush();
        const FileHash again =
            hash_with_cache(path_of_photo, walked(photo, with_identity), cache, {}, count);
        EXPECT_TRUE(again.from_cache) << with_identity;
        EXPECT_EQ(again.hash, first.hash);
        // The count runs over both calls, so a second read would make it 22.
        EXPECT_EQ(read, 11U) << "read again";

        // Without a cache, always read.
        HashCache none;
        EXPECT_FALSE(
            hash_with_cache(path_of_photo, walked(photo, with_identity), none, {}, {}).from_cache);
    }
}

}  // namespace
}  // namespace quelvar
