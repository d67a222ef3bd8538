/*
 * Copies real files with copy_file_with_metadata and looks at the results through stat: content,
 * times and mode must come across, an old target must be replaced, and a refused or failed copy
 * must throw and leave no new file. Small file systems mounted inside the temporary tree give a
 * second device to copy to and a disk that fills up. Where mounting is not permitted, the first
 * use drops its extra target and the second skips its test.
 */
#include "core/file_copy.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "tests/support/temp_tree.hpp"
#include "tests/support/tiny_file_system.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::read_file;
using testing::TempTree;

// The fixed seed gives the same bytes on each run, so a failure can be repeated. The cast keeps
// the low eight bits of each number drawn.
std::string random_bytes(std::size_t size) {
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

struct stat status_of(const fs::path& path) {
    // Zeroed first, so that a failed stat is reported and the caller still compares defined
    // values.
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// Seconds and nanoseconds are compared apart, since a copy that rounds its times would agree in
// the seconds alone.
void expect_same_times(const fs::path& copy, const fs::path& source) {
    const struct stat a = status_of(copy);
    const struct stat b = status_of(source);
    EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec) << copy;
    EXPECT_EQ(a.st_mtim.tv_nsec, b.st_mtim.tv_nsec) << copy;
    EXPECT_EQ(a.st_atim.tv_sec, b.st_atim.tv_sec) << copy;
    EXPECT_EQ(a.st_atim.tv_nsec, b.st_atim.tv_nsec) << copy;
}

TEST(FileCopyTest, CopiesContentWithinAndAcrossFileSystems) {
    TempTree tree;
    const testing::TinyFileSystem other(tree.path("other"), "16m");
    const std::string content = random_bytes((5 << 20) + 123);  // several calls' worth, odd size
    tree.file("src.bin", content);
    tree.file("empty.bin");
    // The nanoseconds use all nine digits: a time kept only to the microsecond would come back as
    // 987654000 and fail.
    tree.set_mtime("src.bin", 1'600'000'000, 987654321);
    std::vector<fs::path> targets = {tree.path("same/copy.bin")};
    if (other.mounted()) targets.push_back(tree.path("other/copy.bin"));  // kernels refuse the in-kernel copy here
    for (const fs::path& target : targets) {
        fs::create_directories(target.parent_path());
        copy_file_with_metadata(tree.path("src.bin"), target);
        expect_same_times(target, tree.path("src.bin"));  // before reading the copy moves its access time
        // Compared inside EXPECT_TRUE so that a mismatch does not print five megabytes of random
        // bytes.
        EXPECT_TRUE(read_file(target) == content) << target;
        const fs::path empty_target = target.parent_path() / "empty.bin";
        copy_file_with_metadata(tree.path("empty.bin"), empty_target);
        EXPECT_EQ(fs::file_size(empty_target), 0u);
    }
}

TEST(FileCopyTest, ReplacesAnExistingFileWhole) {
    TempTree tree;
    tree.file("src", "short");
    // The old content has 25 bytes and the new one 5, so a copy that overwrites without truncating
    // would leave 20 old bytes behind.
    tree.file("dst", "a much longer old content");
    // The two modes differ, so a target that keeps its own 0600 shows up below.
    ASSERT_EQ(::chmod(tree.path("dst").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(tree.path("src").c_str(), 0644), 0);
    copy_file_with_metadata(tree.path("src"), tree.path("dst"));
    EXPECT_EQ(read_file(tree.path("dst")), "short");
    // The mask drops the file type bits from st_mode and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(status_of(tree.path("dst")).st_mode & 07777, 0644u);
}

TEST(FileCopyTest, RefusesWhatIsNoRegularFileOrTheSourceItself) {
    TempTree tree;
    tree.file("src", "precious");
    tree.dir("folder");
    ASSERT_EQ(::mkfifo(tree.path("pipe").c_str(), 0600), 0);  // must not hang the copy
    // A second name for the same inode: comparing paths would not reveal it, and truncating the
    // target would empty the source.
    ASSERT_EQ(::link(tree.path("src").c_str(), tree.path("hard").c_str()), 0);
    struct Case {
        const char* label;
        const char* from;
        const char* to;
        bool leaves_target;
    };
    const Case cases[] = {
        {"folder", "folder", "copy", false},
        {"named pipe", "pipe", "copy", false},
        {"missing", "nothing", "copy", false},
        {"onto itself", "src", "src", true},
        {"onto a hard link of itself", "src", "hard", true},
    };
    for (const Case& c : cases) {
        try {
            copy_file_with_metadata(tree.path(c.from), tree.path(c.to));
            ADD_FAILURE() << c.label << ": no error";
        } catch (const fs::filesystem_error& e) {
            // The error must carry both paths as they were passed in, whichever of the two was at
            // fault.
            EXPECT_EQ(e.path1(), tree.path(c.from)) << c.label;
            EXPECT_EQ(e.path2(), tree.path(c.to)) << c.label;
        }
        // A refused source must not leave an empty "copy" behind, while the last two rows name
        // targets that existed before and must stay.
        EXPECT_EQ(fs::exists(tree.path(c.to)), c.leaves_target) << c.label;
        EXPECT_EQ(read_file(tree.path("src")), "precious") << c.label;
    }
}

TEST(FileCopyTest, FailedCopyLeavesNoPartialFile) {
    TempTree tree;
    const testing::TinyFileSystem disk(tree.path("disk"), "1m");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    // Twice what the disk holds, so the copy starts well and runs out of space partway, with a
    // partial file to clear away.
    tree.file("big", random_bytes(2 << 20));
    try {
        copy_file_with_metadata(tree.path("big"), tree.path("disk/big"));
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_space_on_device);
    }
    EXPECT_FALSE(fs::exists(tree.path("disk/big")));
}

}  // namespace
}  // namespace quelvar
