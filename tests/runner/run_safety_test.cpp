// What a run promises about its output folder: a failed run leaves it as it was, runs never
// share an id, records never replace copies, dead runs' staging folders are cleared away.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/copy/staging_folder.hpp"
#include "core/paths.hpp"
#include "core/platform/faults.hpp"
#include "runner/runner.hpp"
#include "tests/runner/runner_fixture.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/platform_skip.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/support/tiny_file_system.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using namespace testing;  // the runner fixture and its texts

// The records of a manifest after its header, each split at its commas (the names in these
// tests hold none).
std::vector<std::vector<std::string>> manifest_rows(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(read_file(path));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

const std::string* error_of(const std::vector<UiEvent>& events) {
    return events.back().get<std::string>("error");
}

TEST_F(RunnerTest, AFailureAfterTheCommitLeavesTheOutputFolderAsItWas) {
    // The disk fills up while the manifest or the run record is written, and a record that
    // cannot be written because a file is in its way.
    struct Case {
        const char* label;
        std::size_t copy_bytes;  // what the copies take of the 1 MiB disk
        const char* expected_error;
    };
    const Case cases[] = {
        {"manifest", std::size_t{1} << 20, "No space left on device"},
        {"run record", (std::size_t{1} << 20) - 4096, "No space left on device"},
    };
    for (const Case& c : cases) {
        TempTree local;
        const TinyFileSystem disk(local.path("out"), "1m");
        if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
        local.file("parent/A/big.bin", std::string(c.copy_bytes, 'b'));
        local.dir("parent/B");
        const std::vector<UiEvent> events =
            run(Options{.parent_dir = local.text("parent"), .output_dir = local.text("out")});
        ASSERT_NE(error_of(events), nullptr) << c.label << ": " << show(events.back());
        EXPECT_THAT(*error_of(events), HasSubstr(c.expected_error)) << c.label;
        EXPECT_TRUE(tree_listing(local.path("out")).empty()) << c.label;
    }

    files_in_a(3);
    tree_.file("out/.inc_state", "a file where the state folder goes");
    tree_.file("out/A/f1000.txt", "there before");
    const std::set<std::string> before = tree_listing(output());
    const std::vector<UiEvent> blocked = run(options());
    ASSERT_NE(error_of(blocked), nullptr) << show(blocked.back());
    EXPECT_EQ(tree_listing(output()), before);

    // So a retry finds the output folder as the first try did: nothing is numbered twice.
    fs::remove(tree_.path("out/.inc_state"));
    const std::vector<UiEvent> retry = run(options());
    ASSERT_TRUE(*retry.back().get<bool>("ok")) << show(retry.back());
    EXPECT_EQ(read_file(output() / "A" / "f1000.txt"), "there before");
    EXPECT_TRUE(fs::exists(output() / "A" / "f1000_1.txt"));
    EXPECT_FALSE(fs::exists(output() / "A" / "f1000_2.txt"));
    EXPECT_FALSE(fs::exists(output() / "A" / "f1001_1.txt"));
}

TEST_F(RunnerTest, AWriteThatFailsAfterTheCommitLeavesTheOutputFolderAsItWas) {
    // Each file written after the copies were committed fails in turn, as a full disk
    // would fail it: the run fails, and takes back its copies, manifest and record.
    using platform::Call;
    struct Case {
        const char* label;
        Call call;
        int n;              // the failing call, counted from the start of the run
        const char* where;  // the end of the failing file's name, before the reason
    };
    const Case cases[] = {
        // Three copies come first, each created as a new file, then the commit journal.
        {"commit journal not created", Call::create_exclusive, 4, ".journal（"},
        {"commit journal", Call::write, 1, ".journal（"},
        {"manifest not created", Call::create_exclusive, 5, ".csv（"},
        {"manifest", Call::write, 2, ".csv（"},
        {"options record", Call::write, 3, "options.json（"},
        {"summary record", Call::write, 4, "summary.json（"},
        {"manifest copy in the record", Call::create_exclusive, 8, "manifest.csv（"},
        {"last-run record", Call::write, 5, "last_run.json（"},
    };
    files_in_a(3);
    tree_.file("out/A/f1000.txt", "there before");
    const std::set<std::string> before = tree_listing(output());
    for (const Case& c : cases) {
        const platform::FaultScope faults;
        platform::fail_nth(c.call, c.n, ENOSPC);
        const std::vector<UiEvent> events = run(options());
        EXPECT_TRUE(platform::fault_happened(c.call)) << c.label;
        ASSERT_NE(error_of(events), nullptr) << c.label << ": " << show(events.back());
        EXPECT_THAT(*error_of(events), HasSubstr("No space left on device")) << c.label;
        EXPECT_THAT(*error_of(events), HasSubstr(c.where)) << c.label;
        EXPECT_EQ(show(events.back()), failed(*error_of(events))) << c.label;
        EXPECT_EQ(tree_listing(output()), before) << c.label;
    }
}

TEST_F(RunnerTest, EightRunsStartedAtOnceKeepTheirOwnIdsRecordsAndFiles) {
    files_in_a(2);
    constexpr int RUNS = 8;
    struct Run {
        std::shared_ptr<Recording> recording = std::make_shared<Recording>();
        std::unique_ptr<Runner> runner;
    };
    std::vector<Run> runs(RUNS);
    for (Run& r : runs) {
        r.runner = std::make_unique<Runner>([recording = r.recording](UiEvent event) {
            const std::lock_guard lock(recording->mutex);
            recording->events.push_back(std::move(event));
            recording->changed.notify_all();
        });
    }
    for (Run& r : runs)
        r.runner->start(options("unique_name", r.runner.get() == runs[0].runner.get()));
    std::set<std::string> manifests;
    std::set<std::string> run_dirs;
    for (Run& r : runs) {
        std::unique_lock lock(r.recording->mutex);
        ASSERT_TRUE(r.recording->changed.wait_for(lock, std::chrono::seconds(120), [&] {
            return !r.recording->events.empty() && r.recording->events.back().kind == "done";
        }));
        const UiEvent& done = r.recording->events.back();
        ASSERT_TRUE(*done.get<bool>("ok")) << show(done);
        manifests.insert(*done.get<std::string>("manifest_path"));
        if (const std::string* run_dir = done.get<std::string>("run_dir"))
            run_dirs.insert(*run_dir);
    }
    for (Run& r : runs) {
        while (r.runner->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(manifests.size(), std::size_t{RUNS});
    EXPECT_EQ(run_dirs.size(), std::size_t{RUNS - 1});  // the first run only wrote its manifest
    // Seven copy runs of the same two files: each lands under its own name.
    for (const char* name : {"f1000", "f1001"}) {
        EXPECT_TRUE(fs::exists(output() / "A" / (std::string(name) + ".txt")));
        for (int k = 1; k < RUNS - 1; ++k) {
            EXPECT_TRUE(
                fs::exists(output() / "A" / (std::string(name) + "_" + std::to_string(k) + ".txt")))
                << name << " " << k;
        }
    }
    EXPECT_EQ(tree_listing(output() / "A").size(), std::size_t{2 * (RUNS - 1)});
    for (const std::string& manifest : manifests) {
        for (const auto& row : manifest_rows(manifest)) {
            EXPECT_THAT(row.back(), ::testing::StartsWith(testing::text_of(output()))) << manifest;
        }
    }
    for (const std::string& entry : entries(output())) EXPECT_FALSE(entry.starts_with(".staging_"));
}

TEST_F(RunnerTest, StagingFoldersOfDeadRunsAreClearedAwayWithOneLine) {
    files_in_a(1);
    tree_.file("out/.staging_20000101_000000/A/f1000.txt", "copied before a power cut");
    tree_.file("out/.staging_20000101_000001/A/f1000.txt", "copied before kill -9");
    const std::optional<StagingFolder> living = StagingFolder::claim(output(), "20000101_000002");
    ASSERT_TRUE(living);
    const std::vector<UiEvent> events = run(options());
    ASSERT_TRUE(*events.back().get<bool>("ok")) << show(events.back());
    EXPECT_THAT(show(events),
                Contains(log("已清理 2 个中断运行留下的暂存目录，例如：" +
                             testing::text_of(output() / ".staging_20000101_000000"))));
    EXPECT_FALSE(fs::exists(output() / ".staging_20000101_000000"));
    EXPECT_FALSE(fs::exists(output() / ".staging_20000101_000001"));
    EXPECT_TRUE(fs::exists(output() / ".staging_20000101_000002"));
}

TEST_F(RunnerTest, EveryManifestRowNamesAFileHoldingItsCopy) {
    // An old output folder used as a parent with hidden entries included: its records are
    // files like any other, and their copies must not be replaced by this run's records.
    tree_.file("parent/.inc_state/last_run.json", "copied record");
    tree_.file("parent/.inc_state/runs/run_20000101_000000/summary.json", "copied summary");
    tree_.file("parent/B/b.txt", "b");
    const Options hidden_too{.parent_dir = tree_.text("parent"),
                             .output_dir = tree_.text("out"),
                             .exclude_hidden = false};
    const std::vector<UiEvent> events = run(hidden_too);
    ASSERT_TRUE(*events.back().get<bool>("ok")) << show(events.back());
    const auto rows = manifest_rows(*events.back().get<std::string>("manifest_path"));
    ASSERT_EQ(rows.size(), 3U);
    for (const auto& row : rows) EXPECT_EQ(read_file(row.back()), read_file(row[7])) << row.back();
    EXPECT_EQ(rows[0].back(), testing::text_of(output() / ".inc_state" / "last_run_1.json"));
    EXPECT_THAT(read_file(output() / ".inc_state" / "last_run.json"), HasSubstr("\"run_dir\""));
}

TEST_F(RunnerTest, ALinkAtTheStateFolderFailsTheRunBeforeAnythingIsCopied) {
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    files_in_a(2);
    tree_.dir("elsewhere");
    tree_.symlink(tree_.text("elsewhere"), "out/.inc_state");
    const std::vector<UiEvent> events = run(options());
    ASSERT_NE(error_of(events), nullptr) << show(events.back());
    EXPECT_EQ(*error_of(events),
              "输出目录中存在符号链接，为避免写到输出目录之外，本次未做任何拷贝：" +
                  testing::text_of(output() / ".inc_state"));
    EXPECT_THAT(show(events), ::testing::Not(Contains(copy_phase(2))));
    EXPECT_TRUE(fs::is_empty(tree_.path("elsewhere")));
    EXPECT_EQ(entries(output()), std::vector<std::string>{".inc_state"});
}

TEST_F(RunnerTest, FoldersThatCannotBeReadAreCountedAfterTheSummary) {
    SKIP_ON_WINDOWS("a folder is locked with POSIX permission bits");
    // Their files are missing from the comparison: the user must hear of it.
    tree_.file("parent/A/x.jpg");
    tree_.file("parent/B/x.jpg");
    tree_.file("parent/A/locked/y.jpg");
    tree_.file("parent/B/sub/locked/z.jpg");
    for (const char* rel : {"parent/A/locked", "parent/B/sub/locked"}) {
        fs::permissions(tree_.path(rel), fs::perms::none);
    }
    open_for_everyone(tree_.path("parent/B/sub"));
    open_for_everyone(tree_.path("parent/A"));
    const std::string shown = run_unprivileged([&] {
        std::string lines;
        for (const std::string& line : show(run(options()))) lines += line + "\n";
        return lines;
    });
    EXPECT_EQ(shown, SCAN + "\n" + summary(2, 2, 0) + "\n" +
                         log("警告：2 个目录无法读取，已跳过，例如：" +
                             testing::text_of(fs::canonical(tree_.root()) / "parent/A/locked")) +
                         "\n" + NO_CANDIDATES + "\n");
}

}  // namespace
}  // namespace quelvar
