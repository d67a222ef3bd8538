/*
 * Tests what only POSIX calls can show about execute_plan: that copies carry the permissions and
 * nanosecond times of their sources, that a linked source arrives as a regular file, and that an
 * unreadable source fails the run and leaves nothing behind. The first test records the state of
 * each source before the run and compares both copy and source with it afterwards. The second runs
 * the copy in an unprivileged child, because permissions do not hold root back.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/incremental_core.hpp"
#include "core/platform/posix_stat_times.hpp"
#include "tests/core/copy/staged_copy_fixture.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/platform_skip.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using platform::access_time_of;
using platform::change_time_of;
using platform::modification_time_of;
using testing::read_file;
using testing::StagedCopy;

void expect_same_time(const timespec& a, const timespec& b, const fs::path& file) {
    EXPECT_EQ(a.tv_sec, b.tv_sec) << file;
    EXPECT_EQ(a.tv_nsec, b.tv_nsec) << file;
}

TEST_F(StagedCopy, CopiesKeepTimesAndPermissionsAndSourcesStayUntouched) {
    add("a", "plain.txt", "plain");
    add("a", "script.sh", "#!/bin/sh\n");
    add("a", "locked.txt", "locked");
    tree.file("elsewhere/target.txt", "through the link");
    tree.symlink(tree.text("elsewhere/target.txt"), "src/a/link.txt");
    diff.candidates.push_back({tree.text("src/a/link.txt"), "a", "link.txt"});
    const std::pair<const char*, mode_t> modes[] = {{"src/a/plain.txt", 0640},
                                                    {"src/a/script.sh", 0755},
                                                    {"src/a/locked.txt", 0400},
                                                    {"elsewhere/target.txt", 0604}};
    // Grows by 1000 for each file, so that no two share their times and a copy that got those of
    // another file is noticed.
    long nanos = 123456789;
    for (const auto& [rel, mode] : modes) {
        ASSERT_EQ(::chmod(tree.path(rel).c_str(), mode), 0);
        // Access and modification times differ, both with nanoseconds.
        const timespec times[2] = {{1'500'000'000, nanos}, {1'600'000'000, nanos + 1}};
        ASSERT_EQ(::utimensat(AT_FDCWD, tree.path(rel).c_str(), times, 0), 0);
        nanos += 1000;
    }
    auto status_of = [](const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info;
    };
    // Taken before the run, because reading a source may move its access time. stat follows links,
    // so the entry for link.txt describes its target.
    std::vector<struct stat> before;
    for (const Candidate& candidate : diff.candidates)
        before.push_back(status_of(candidate.source_path));

    const auto finals = IncrementalCore::execute_plan(plan());
    ASSERT_EQ(finals.size(), 4u);
    for (std::size_t i = 0; i < finals.size(); ++i) {
        const struct stat source = status_of(diff.candidates[i].source_path);
        const struct stat copy = status_of(finals[i]);
        struct stat link {};
        // lstat does not follow links, so this tells a real file from a copied link, which stat
        // above could not.
        ASSERT_EQ(::lstat(finals[i].c_str(), &link), 0);
        EXPECT_TRUE(S_ISREG(link.st_mode)) << finals[i];
        EXPECT_EQ(read_file(finals[i]), read_file(diff.candidates[i].source_path)) << finals[i];
        EXPECT_EQ(copy.st_mode & 07777, source.st_mode & 07777) << finals[i];
        expect_same_time(modification_time_of(copy), modification_time_of(source), finals[i]);
        expect_same_time(access_time_of(copy), access_time_of(before[i]), finals[i]);
        // The source itself is left as it was; its access time too where the reader can ask
        // for that (Linux's O_NOATIME: elsewhere reading a file may move it).
        expect_same_time(modification_time_of(source), modification_time_of(before[i]), finals[i]);
        if (testing::LINUX_CALLS) {
            expect_same_time(access_time_of(source), access_time_of(before[i]), finals[i]);
        }
        // Setting a file's times or mode moves its change time, and that cannot be set back. An
        // equal value therefore shows that the source's access time was not just restored after
        // reading.
        expect_same_time(change_time_of(source), change_time_of(before[i]), finals[i]);
        EXPECT_EQ(source.st_mode, before[i].st_mode) << finals[i];
    }
    EXPECT_EQ(read_file(finals[3]), "through the link");
    EXPECT_TRUE(fs::is_symlink(tree.path("src/a/link.txt")));
}

TEST_F(StagedCopy, UnreadableSourceLeavesNothingOfTheRun) {
    add("a", "1", "data");
    add("a", "2", "secret");
    tree.dir("out");
    // Mode 0 does not stop root from reading, hence the unprivileged child below. The output
    // folder is opened to everyone so that the source is the only thing that can refuse.
    ASSERT_EQ(::chmod(tree.path("src/a/2").c_str(), 0), 0);
    ASSERT_EQ(::chmod(tree.path("out").c_str(), 0777), 0);
    testing::open_for_everyone(tree.path("src/a"));
    testing::open_for_everyone(tree.path("out"));
    const CopyPlan p = plan();
    // The kind of error and the path come back as one string, so that a wrong code and a wrong
    // file both show in a single comparison.
    const std::string outcome = testing::run_unprivileged([&] {
        try {
            IncrementalCore::execute_plan(p);
            return std::string("copied");
        } catch (const fs::filesystem_error& e) {
            return std::string(e.code() == std::errc::permission_denied ? "denied " : "other ") +
                   e.path1().string();
        }
    });
    EXPECT_EQ(outcome, "denied " + tree.text("src/a/2"));
    // The output folder was empty before the run, so the expected listing is empty too.
    expect_nothing_of_the_run({});
}

}  // namespace
}  // namespace quelvar
