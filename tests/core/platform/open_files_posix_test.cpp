/*
 * Checks that copying adapts to the number of files the process may open. Each test runs its body
 * under a lowered limit and brings the answer back as text, so a failed arrangement or an
 * exception shows up in the final comparison instead of passing unnoticed. One test copies real
 * files with too few descriptors, one checks the number of jobs worked out from what is left, and
 * one checks that the soft limit can be raised.
 */
#include "core/platform/open_files.hpp"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "core/copy/execute_plan.hpp"
#include "core/copy/plan_paths.hpp"
#include "core/copy/staging_folder.hpp"
#include "core/incremental_core.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/open_file_limit.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::TempTree;

TEST(OpenFilesTest, CopiesOnMoreJobsThanTheProcessHasDescriptorsForAllSucceed) {
    // Each copy holds two files open: 64 at once need far more than the process has left.
    constexpr int FILES = 200;
    TempTree tree;
    DiffResult diff;
    for (int i = 0; i < FILES; ++i) {
        const std::string rel = "f" + std::to_string(i) + ".bin";
        tree.file("src/A/" + rel, std::string(std::size_t{64} * 1024, 'x'));
        diff.candidates.push_back({tree.text("src/A/" + rel), "A", rel});
    }
    const CopyPlan plan = IncrementalCore::build_copy_plan(
        Options{.parent_dir = tree.text("src"), .output_dir = tree.text("out")}, diff);
    const std::string result = testing::run_with_open_file_limit(64, [&] {
        // With 12 descriptors left and two needed per copy, the 64 jobs asked for below would want
        // 128.
        if (!testing::leave_spare_descriptors(12)) return std::string("no spare descriptors");
        try {
            const RunLayout layout = layout_of(plan);
            fs::create_directories(layout.output_dir);
            const std::optional<StagingFolder> staging =
                StagingFolder::claim(layout.output_dir, plan.run_id);
            CommitJournal journal;
            // The size of the result is compared with FILES, so a copy missing from it fails the
            // test.
            return std::to_string(
                stage_and_commit(plan, layout, *staging, {}, {}, journal, 64).size());
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    });
    EXPECT_EQ(result, std::to_string(FILES));
}

TEST(OpenFilesTest, CopiesAtOnceFitTheDescriptorsLeft) {
    struct Case {
        std::size_t spare;  // descriptors the process may still open
        unsigned jobs;
        unsigned expected;
    };
    // At two descriptors a copy, 40 spare give 12 copies, which use 24 and leave 16; 200 spare are
    // enough for all 64 jobs, so the request is the cap. Too few descriptors or a request for zero
    // jobs still gives 1.
    const Case cases[] = {{12, 64, 1}, {40, 64, 12}, {200, 64, 64}, {200, 1, 1}, {200, 0, 1}};
    for (const Case& c : cases) {
        const std::string result = testing::run_with_open_file_limit(256, [&] {
            if (!testing::leave_spare_descriptors(c.spare)) return std::string("not arranged");
            return std::to_string(jobs_within_descriptors(c.jobs));
        });
        EXPECT_EQ(result, std::to_string(c.expected)) << c.spare << " spare, " << c.jobs << " jobs";
    }
}

TEST(OpenFilesTest, TheSoftLimitIsRaisedToTheHardOne) {
    const std::string result = testing::run_with_open_file_limit(64, [] {
        platform::raise_open_file_limit();
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // Where the two limits differ, the soft one is returned as a number, so the failure
        // message shows where it stayed.
        return limit.rlim_cur == limit.rlim_max ? std::string("raised")
                                                : std::to_string(limit.rlim_cur);
    });
    EXPECT_EQ(result, "raised");
}

}  // namespace
}  // namespace quelvar
