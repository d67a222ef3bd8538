// A run killed at any step of its commit, manifest and record, then a later run into the same
// output folder: the output folder holds the whole killed run or nothing of it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/copy/staging_folder.hpp"
#include "core/options.hpp"
#include "runner/run_texts.hpp"
#include "tests/runner/runner_fixture.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using ::testing::Contains;
using namespace testing;  // the runner fixture and its texts

// The status of a process that ended itself as a kill would.
constexpr int KILLED = 137;

// Every entry below `folder`, each file with its content.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const std::string& rel : tree_listing(folder)) {
        entries[rel] = rel.ends_with('/') ? "" : read_file(folder / path_of(rel));
    }
    return entries;
}

bool has_entry_ending(const std::map<std::string, std::string>& entries, std::string_view end) {
    for (const auto& [rel, content] : entries) {
        if (rel.ends_with(end)) return true;
    }
    return false;
}

class RunKillTest : public RunnerTest {
protected:
    RunKillTest() {
        tree_.file("parent/A/a1.txt", "a1");
        tree_.file("parent/A/sub/a2.txt", "a2");
        tree_.file("parent/B/b1.txt", "b1");
        tree_.file("parent/B/b2.txt", "b2");
        tree_.file("parent/C/deep/c1.txt", "c1");
    }

    // An output folder where the copies are numbered (A/a1.txt), moved one by one into a
    // folder that is there (B), or moved whole (A/sub, C).
    void prepare_output() const {
        fs::remove_all(tree_.path("out"));
        tree_.file("out/A/a1.txt", "there before");
        tree_.dir("out/B");
        tree_.file("out/earlier.txt", "there before");
    }

    ChildResult run_probe(int step) const {
        return run_child(
            {RUN_KILL_PROBE, tree_.text("parent"), tree_.text("out"), std::to_string(step)});
    }
};

TEST_F(RunKillTest, AKillAtAnyStepLeavesTheWholeRunOrNothingOfIt) {
    prepare_output();
    const auto before = snapshot(output());
    const ChildResult reference = run_probe(0);
    ASSERT_EQ(reference.exit_code, 0) << reference.err;
    ASSERT_TRUE(reference.out.starts_with("steps=")) << reference.out;
    const int steps = std::stoi(reference.out.substr(6));
    const auto whole = snapshot(output());
    ASSERT_NE(whole, before);
    const std::string run_id = format_run_id(1'700'000'000);

    int kept = 0;
    bool record_taken_back = false;
    for (int step = 1; step <= steps; ++step) {
        prepare_output();
        const ChildResult killed = run_probe(step);
        ASSERT_EQ(killed.exit_code, KILLED) << "step " << step << ": " << killed.err;
        const auto left = snapshot(output());
        const bool manifest_only =
            has_entry_ending(left, ".csv") && !left.contains(".inc_state/last_run.json");
        if (manifest_only && !record_taken_back) {
            // Once, the later run is a whole run, which says what it took back.
            record_taken_back = true;
            const std::vector<UiEvent> events = run(options());
            ASSERT_TRUE(*events.back().get<bool>("ok")) << show(events.back());
            EXPECT_THAT(show(events), Contains(log("已撤回中断运行 " + run_id +
                                                   " 放入输出目录的 5 个文件及其清单和运行记录")));
            EXPECT_THAT(show(events), Contains(log("已清理中断运行留下的暂存目录：" +
                                                   text_of(output() / (".staging_" + run_id)))));
            // It numbers only what was there before the killed run.
            EXPECT_EQ(read_file(output() / "A" / "a1.txt"), "there before");
            EXPECT_EQ(read_file(output() / "A" / "a1_1.txt"), "a1");
            EXPECT_FALSE(fs::exists(output() / "A" / "a1_2.txt"));
            continue;
        }
        const std::vector<DeadRun> cleared = clear_dead_runs(output());
        ASSERT_EQ(cleared.size(), 1u) << "step " << step;
        if (snapshot(output()) == whole) {
            ++kept;
            EXPECT_EQ(cleared[0].taken_back.files, 0u) << "step " << step;
            continue;
        }
        EXPECT_EQ(snapshot(output()), before) << "killed at step " << step;
    }
    // The kills fell before and after the moment the run counts as done, and once between
    // its manifest and its record.
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, steps);
    EXPECT_TRUE(record_taken_back);
}

}  // namespace
}  // namespace quelvar
