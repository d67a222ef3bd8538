/*
 * Tests copy_run when another run already holds the plan's id: without a plan_again step it fails
 * and leaves the output folder as it was, and with one it plans once more and copies under a new
 * id.
 */
#include "core/copy/copy_run.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "core/copy/staging_folder.hpp"
#include "core/platform/file_error.hpp"
#include "tests/core/copy/staged_copy_fixture.hpp"
#include "tests/support/temp_tree.hpp"

namespace quelvar {
namespace {

using testing::read_file;
using testing::StagedCopy;
using testing::tree_listing;

// Another run, alive, claimed the plan's id between planning and copying.
TEST_F(StagedCopy, AClaimedRunIdIsPlannedAgainWhereItCanBeAndFailsTheRunUntouchedWhereNot) {
    add("a", "x.txt", "x");
    tree.dir("out");
    const CopyPlan first = plan();
    // `other` stays in scope to the end of the test, so the claim is held during both calls of
    // copy_run.
    const std::optional<StagingFolder> other = StagingFolder::claim(tree.path("out"), first.run_id);
    ASSERT_TRUE(other);
    const std::set<std::string> before = tree_listing(tree.path("out"));

    try {
        copy_run(first, {});
        ADD_FAILURE() << "a run without a way to plan again went on under a taken id";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), FileOperation::run_id_taken);
    }
    expect_nothing_of_the_run(before);

    CopyRunSteps steps;
    int planned_again = 0;
    steps.plan_again = [&] {
        ++planned_again;
        return plan();
    };
    // The same outdated plan goes in again. The result carries the plan that was really used,
    // hence the different run id checked below.
    const CopiedRun copied = copy_run(first, steps);
    EXPECT_EQ(planned_again, 1);
    EXPECT_NE(copied.plan.run_id, first.run_id);
    ASSERT_EQ(copied.final_paths.size(), 1U);
    EXPECT_EQ(read_file(copied.final_paths[0]), "x");
    // The other run's staging folder is still its own.
    EXPECT_TRUE(tree_listing(tree.path("out")).contains(".staging_" + first.run_id + "/"));
}

}  // namespace
}  // namespace quelvar
