/*
 * Checks what an atomic write and an atomic copy do to a file's POSIX metadata. Each test prepares
 * a target that already exists, runs one call over it, then compares permission bits, times and
 * content with what was set up. The folder's listing comes last and shows that no temporary file
 * stayed beside the target.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/platform/posix_stat_times.hpp"
#include "core/record/atomic_file.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::read_file;
using testing::TempTree;

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    // insert relies on a path converting to std::string by itself, which works only where native
    // paths are narrow, as on POSIX.
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

struct stat status_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

TEST(AtomicFile, ReplacesAWholeFileAndKeepsItsPermissionBits) {
    TempTree tree;
    const fs::path target = tree.file("f.txt", std::string(200'000, 'x'));
    fs::permissions(target, fs::perms(0640), fs::perm_options::replace);

    write_file_atomically(target, "short");

    EXPECT_EQ(read_file(target), "short");
    // The mask drops the file type bits that st_mode also holds, leaving the permission, set-ID
    // and sticky bits.
    EXPECT_EQ(status_of(target).st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(tree.root()), std::set<std::string>{"f.txt"});
}

TEST(AtomicFile, ACopyKeepsContentPermissionBitsAndBothTimesThroughALink) {
    TempTree tree;
    std::string content =
        "\xEF\xBB\xBF"
        "a,b\r\n";
    content += std::string(150'000, 'z');  // more than one buffer
    const fs::path source = tree.file("src/m.csv", content);
    tree.symlink(source.string(), "link.csv");
    fs::permissions(source, fs::perms(0604), fs::perm_options::replace);
    // utimensat takes the access time first, then the modification time. The two differ in seconds
    // and in nanoseconds, so swapped or rounded times would show.
    const timespec times[2] = {{1'600'000'000, 111'222'333}, {1'700'000'000, 444'555'666}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    const fs::path target = tree.file("run/manifest.csv", "an older copy");

    copy_file_atomically(tree.path("link.csv"), target);

    const struct stat copy = status_of(target);  // before reading, which may touch the atime
    EXPECT_TRUE(S_ISREG(copy.st_mode));
    EXPECT_EQ(copy.st_mode & 07777, 0604u);
    EXPECT_EQ(platform::access_time_of(copy).tv_sec, 1'600'000'000);
    EXPECT_EQ(platform::access_time_of(copy).tv_nsec, 111'222'333);
    EXPECT_EQ(platform::modification_time_of(copy).tv_sec, 1'700'000'000);
    EXPECT_EQ(platform::modification_time_of(copy).tv_nsec, 444'555'666);
    EXPECT_EQ(read_file(target), content);
    EXPECT_EQ(names_in(tree.path("run")), std::set<std::string>{"manifest.csv"});
}

}  // namespace
}  // namespace quelvar
