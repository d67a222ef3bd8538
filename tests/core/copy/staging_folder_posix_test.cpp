/*
 * Checks which entries clear_dead_runs removes from an output folder: staging folders directly
 * inside it that no living process holds. A forked child claims one folder and is killed, while
 * the test process holds another throughout, so both a dropped and a held claim are covered. A
 * pipe tells the parent when the child's claim is in place.
 */
#include "core/copy/staging_folder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "core/run_layout.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::entries;
using testing::TempTree;

TEST(StagingFolderTest, StagingFoldersOfDeadRunsAreRemovedAndOnlyThose) {
    TempTree tree;
    tree.file("out/.staging_20000101_000000/a/x.jpg", "left by a power cut");
    tree.file("out/.staging_other/y.jpg", "also abandoned");
    tree.file("out/.staging_file", "not a folder");
    tree.file("out/keep/.staging_20000101_000000/z.jpg", "not in the output folder itself");
    tree.dir("elsewhere/.staging_x");
    tree.symlink(tree.text("elsewhere/.staging_x"), "out/.staging_link");

    // A run killed while it stages: the system drops its lock with the process.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::optional<StagingFolder> claimed =
            StagingFolder::claim(tree.path("out"), "20250101_000009");
        if (claimed)
            ::close(::open((claimed->path() / "partial").c_str(), O_CREAT | O_WRONLY, 0600));
        // A failed claim is reported as 'n', so the parent fails at its check instead of waiting.
        const char ok = claimed ? 'y' : 'n';
        static_cast<void>(::write(ready[1], &ok, 1));
        ::pause();
        ::_exit(0);
    }
    char ok = 'n';
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    // Claimed after the fork, so the child inherits nothing of this claim and its death cannot
    // affect it.
    const std::optional<StagingFolder> alive =
        StagingFolder::claim(tree.path("out"), "20250101_000010");
    ASSERT_TRUE(alive);
    // While the process lives, its staging folder is held.
    EXPECT_TRUE(clear_dead_runs(tree.path("out"), ".staging_20250101_000009").empty());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    std::vector<fs::path> removed;
    // Without a name every staging folder is considered. The two abandoned ones are still there,
    // since the earlier call named only the child's folder.
    for (const DeadRun& run : clear_dead_runs(tree.path("out"))) {
        removed.push_back(run.staging_folder);
    }
    // Comparing vectors also fixes the order, which is by name.
    EXPECT_EQ(removed, (std::vector<fs::path>{tree.path("out/.staging_20000101_000000"),
                                              tree.path("out/.staging_20250101_000009"),
                                              tree.path("out/.staging_other")}));
    EXPECT_EQ(entries(tree.path("out")),
              (std::vector<std::string>{".staging_20250101_000010", ".staging_file",
                                        ".staging_link", "keep"}));
    EXPECT_TRUE(fs::exists(tree.path("elsewhere/.staging_x")));
    EXPECT_TRUE(fs::exists(tree.path("out/keep/.staging_20000101_000000/z.jpg")));
}

}  // namespace
}  // namespace quelvar
