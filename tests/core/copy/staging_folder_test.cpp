#include "core/copy/staging_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/run_layout.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::entries;
using testing::TempTree;

TEST(StagingFolderTest, AClaimIsExclusiveAndGoesWithItsRun) {
    TempTree tree;
    tree.dir("out");
    {
        std::optional<StagingFolder> first =
            StagingFolder::claim(tree.path("out"), "20250101_000000");
        ASSERT_TRUE(first);
        EXPECT_EQ(first->path(), tree.path("out/.staging_20250101_000000"));
        tree.file("out/.staging_20250101_000000/a/x.jpg", "staged");
        EXPECT_FALSE(StagingFolder::claim(tree.path("out"), "20250101_000000"));
        // A living run's staging folder is never taken for abandoned.
        EXPECT_TRUE(clear_dead_runs(tree.path("out")).empty());
        EXPECT_TRUE(fs::exists(tree.path("out/.staging_20250101_000000/a/x.jpg")));
    }
    EXPECT_TRUE(entries(tree.path("out")).empty());

    // An id whose manifest or run folder is there belongs to an earlier run.
    tree.file("out/" + manifest_file_name("20250101_000001"));
    tree.dir("out/.inc_state/runs/run_20250101_000002");
    EXPECT_FALSE(StagingFolder::claim(tree.path("out"), "20250101_000001"));
    EXPECT_FALSE(StagingFolder::claim(tree.path("out"), "20250101_000002"));
    EXPECT_TRUE(StagingFolder::claim(tree.path("out"), "20250101_000003"));
}

TEST(StagingFolderTest, ADeadRunsTemporaryFilesGoWithItAndNoOneElses) {
    // Killed while it wrote a manifest only (no journal: it had moved nothing) and its
    // record: both writes were cut off. Its complete manifest stays.
    TempTree tree;
    const std::string dead = "20250101_000000";
    tree.dir("out/.staging_" + dead);
    tree.file("out/" + manifest_file_name(dead), "complete");
    tree.file("out/.quelvar-" + dead + "-00000000000000aa.tmp", "cut off");
    tree.file("out/.inc_state/.quelvar-" + dead + "-00000000000000bb.tmp", "cut off");
    tree.file("out/.quelvar-20250101_000001-00000000000000cc.tmp", "another run's");
    tree.file("out/.quelvar-00000000000000dd.tmp", "no run's");
    const std::vector<DeadRun> cleared = clear_dead_runs(tree.path("out"));
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_EQ(cleared[0].run_id, dead);
    EXPECT_EQ(cleared[0].taken_back.files, 0u);
    EXPECT_FALSE(cleared[0].taken_back.record);
    EXPECT_EQ(testing::tree_listing(tree.path("out")),
              (std::set<std::string>{manifest_file_name(dead), ".inc_state/",
                                     ".quelvar-20250101_000001-00000000000000cc.tmp",
                                     ".quelvar-00000000000000dd.tmp"}));
}

}  // namespace
}  // namespace quelvar
