#include "core/staging_folder.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quelvar
