/*
 * Checks that staging and committing a copy plan gives the same outcome with one, two, four or
 * eight jobs. A source tree is planned into an output folder, then staged and committed through
 * one helper that claims the staging folder and passes on the stop and progress callbacks. One
 * test compares final paths, bytes, times and progress order. The other ends the run early, by a
 * stop or a missing source, and expects the error, the progress count and the output folder to
 * match what one job gives.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/copy/commit.hpp"
#include "core/copy/execute_plan.hpp"
#include "core/copy/plan_paths.hpp"
#include "core/copy/staging_folder.hpp"
#include "core/incremental_core.hpp"
#include "core/paths.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::read_file;
using testing::TempTree;
using testing::tree_listing;

// One job comes first because its result is the reference that the later counts are compared with.
constexpr unsigned JOB_COUNTS[] = {1, 2, 4, 8};

// `count` files of different sizes and times over two folders and a subfolder, planned
// into `output`.
CopyPlan planned_tree(const TempTree& tree, std::size_t count, const std::string& output) {
    DiffResult diff;
    for (std::size_t i = 0; i < count; ++i) {
        // For example, i = 3 gives A/sub/f3.bin with 2991 bytes of 'd', and i = 0 gives the empty
        // A/f0.bin.
        const std::string folder = i % 3 == 0 ? "A" : "B";
        const std::string rel = (i % 2 ? "sub/f" : "f") + std::to_string(i) + ".bin";
        std::string path = "src/" + folder;
        path += '/';
        path += rel;
        // A second plan over the same tree reuses the sources, so each job count copies the same
        // files. The nanoseconds are a multiple of 100, which a file system with 100 ns ticks
        // stores exactly.
        if (!fs::exists(tree.path(path))) {
            tree.file(path, std::string(i * 997, static_cast<char>('a' + i % 26)));
            tree.set_mtime(path, 1'600'000'000 + static_cast<std::int64_t>(i), 123'456'700);
        }
        diff.candidates.push_back({tree.text(path), folder, rel});
    }
    const Options options{.parent_dir = tree.text("src"), .output_dir = tree.text(output)};
    return IncrementalCore::build_copy_plan(options, diff);
}

// What execute_plan does around the staging, with a chosen job count.
std::vector<std::string> stage(const CopyPlan& plan, unsigned jobs, const StopPredicate& stop,
                               const ProgressCallback& progress) {
    const RunLayout layout = layout_of(plan);
    fs::create_directories(layout.output_dir);
    // Held until the commit has returned or thrown, and released on leaving this function, so
    // callers look at the output folder only afterwards.
    const std::optional<StagingFolder> staging =
        StagingFolder::claim(layout.output_dir, plan.run_id);
    if (!staging) throw std::logic_error("run id taken");
    CommitJournal journal;
    return stage_and_commit(plan, layout, *staging, stop, progress, journal, jobs);
}

TEST(ConcurrentStaging, EveryJobCountStagesWhatOneJobDoes) {
    constexpr std::size_t count = 30;
    TempTree tree;
    std::vector<std::string> first;  // the final paths of one job, relative to its output
    for (const unsigned jobs : JOB_COUNTS) {
        const std::string output = "out" + std::to_string(jobs);
        const CopyPlan plan = planned_tree(tree, count, output);
        const auto caller = std::this_thread::get_id();
        std::vector<std::size_t> progress;
        const auto finals = stage(
            plan, jobs, [] { return false; },
            [&](std::size_t i, std::size_t total) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                EXPECT_EQ(total, count);
                // A report of i means that the first i items are done, in plan order, even if a
                // later item was finished sooner by another job.
                for (std::size_t j = 0; j < i; ++j) {
                    EXPECT_TRUE(fs::exists(to_path(plan.items[j].dst))) << j;
                }
                progress.push_back(i);
            });
        std::vector<std::size_t> in_order(count);
        for (std::size_t i = 0; i < count; ++i) in_order[i] = i + 1;
        EXPECT_EQ(progress, in_order) << jobs << " jobs";

        ASSERT_EQ(finals.size(), count);
        std::vector<std::string> relative;
        for (std::size_t i = 0; i < count; ++i) {
            const fs::path copy = to_path(finals[i]);
            const fs::path source = to_path(plan.items[i].src);
            // Each job count writes to its own folder, out1, out2 and so on, so that prefix is
            // taken off before the paths are compared.
            relative.push_back(path_text(copy.lexically_relative(tree.path(output))));
            EXPECT_EQ(read_file(copy), read_file(source)) << finals[i];
            EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(source)) << finals[i];
        }
        if (first.empty()) first = relative;
        EXPECT_EQ(relative, first) << jobs << " jobs";
    }
}

TEST(ConcurrentStaging, StopOrFailuresLeaveTheOutputAsWithOneJob) {
    constexpr std::size_t count = 12;
    struct Case {
        const char* label;
        int stop_at;                      // the ask that answers true; 0: never
        std::vector<std::size_t> absent;  // items whose source is gone by the copy: the
                                          // first one's error is thrown
        std::size_t progress;             // items reported before the end
    };
    // Items count from 0 and asks from 1. A stop at ask 5 comes after items 0 to 3 were reported,
    // hence 4. With items 2 and 6 gone, 0 and 1 are reported and the error names item 2. With item
    // 1 gone, its error ends the run before the fourth ask is reached.
    const Case cases[] = {
        {"stop at the fifth ask", 5, {}, 4},
        {"two sources gone", 0, {2, 6}, 2},
        {"a source gone, then a stop", 4, {1}, 1},
    };
    for (const Case& c : cases) {
        for (const unsigned jobs : JOB_COUNTS) {
            TempTree tree;
            tree.file("out/earlier.txt", "kept");
            const auto before = tree_listing(tree.path("out"));
            const CopyPlan plan = planned_tree(tree, count, "out");
            // Removed only after planning, so the loss is met by the copy and not by the plan.
            for (const std::size_t i : c.absent) fs::remove(to_path(plan.items[i].src));
            int asks = 0;
            std::size_t progress = 0;
            const auto run = [&] {
                stage(
                    plan, jobs, [&] { return ++asks == c.stop_at; },
                    [&](std::size_t, std::size_t) { ++progress; });
            };
            if (c.absent.empty()) {
                EXPECT_THROW(run(), CancelledError) << c.label << ", " << jobs << " jobs";
                // Each file is asked for before it is reported, as with one job.
                EXPECT_EQ(asks, c.stop_at) << c.label << ", " << jobs << " jobs";
            } else {
                try {
                    run();
                    ADD_FAILURE() << c.label << ", " << jobs << " jobs: no error";
                } catch (const fs::filesystem_error& e) {
                    // The lowest missing item must win, whichever job fails first.
                    EXPECT_EQ(e.path1(), to_path(plan.items[c.absent.front()].src))
                        << c.label << ", " << jobs << " jobs";
                }
            }
            EXPECT_EQ(progress, c.progress) << c.label << ", " << jobs << " jobs";
            // Neither staged copies nor a staging folder may remain, and the earlier file must
            // still be there.
            EXPECT_EQ(tree_listing(tree.path("out")), before) << c.label << ", " << jobs << " jobs";
        }
    }
}

}  // namespace
}  // namespace quelvar
