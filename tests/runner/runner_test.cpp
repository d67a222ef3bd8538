#include "runner/runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "core/paths.hpp"
#include "runner/run_texts.hpp"
#include "tests/runner/runner_fixture.hpp"
#include "tests/support/platform_skip.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace testing;  // the runner fixture and its texts

TEST_F(RunnerTest, ScanWithoutCandidatesEndsAtOnceAndWritesNothing) {
    tree_.file("parent/A/x.jpg");
    tree_.file("parent/B/x.jpg");
    tree_.set_mtime("parent/A", 1'600'000'000);
    tree_.set_mtime("parent/B", 1'700'000'000);
    struct Case {
        const char* mode;
        bool dry_run;
        std::vector<std::string> mode_lines;
    };
    const Case cases[] = {
        {"unique_name", false, {}},
        {"latest_vs_history", false, {log("最新子文件夹：B")}},
        {"baseline_vs_compare", false, {log("基准：A；对比：B")}},
        {"latest_vs_history", true, {log("最新子文件夹：B")}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected = {SCAN, summary(2, 2, 0)};
        expected.insert(expected.end(), c.mode_lines.begin(), c.mode_lines.end());
        expected.push_back(NO_CANDIDATES);
        const std::vector<UiEvent> events = run(options(c.mode, c.dry_run));
        EXPECT_THAT(show(events), ElementsAreArray(expected)) << c.mode;
        EXPECT_EQ(events.back().get<SharedDiff>("diff")->get()->compare_mode, c.mode);
        EXPECT_FALSE(fs::exists(tree_.path("out"))) << c.mode;
    }
}

TEST_F(RunnerTest, AFilterThatLeavesOutEveryFileSaysSo) {
    tree_.file("parent/A/x.jpg");
    tree_.file("parent/A/.y.png");  // hidden: not the filter's doing
    tree_.file("parent/B/z.MOV");
    struct Case {
        const char* type;
        const char* exts;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"all",
         "png",
         {SCAN, summary(2, 0, 0),
          log("提示：扫描到 2 个文件，全部被文件类型与扩展名筛选排除（允许的扩展名：.png）"),
          NO_CANDIDATES}},
        {"audio",
         "raw",
         {SCAN, summary(2, 0, 0),
          log("提示：扫描到 2 个文件，全部被文件类型与扩展名筛选排除（允许的扩展名：.aac、.flac、"
              ".m4a、.mp3、.ogg、.raw、.wav、.wma）"),
          NO_CANDIDATES}},
        {"doc",
         "",
         {SCAN, summary(2, 0, 0),
          log("提示：扫描到 2 个文件，全部被文件类型与扩展名筛选排除（允许的扩展名：无）"),
          NO_CANDIDATES}},
        // Typed on a Chinese keyboard: both extensions pass, nothing to say.
        {"all", "jpg\uFF0Cmov", {SCAN, summary(2, 2, 2)}},
    };
    for (const Case& c : cases) {
        Options filtered = options("unique_name", true);
        filtered.file_type = c.type;
        filtered.custom_exts_csv = c.exts;
        Trace shown = show(run(filtered));
        if (c.expected.size() == 2) shown.resize(2);  // a manifest-only run follows
        EXPECT_THAT(shown, ElementsAreArray(c.expected)) << c.type << " " << c.exts;
    }
}

TEST_F(RunnerTest, CopyRunReportsEveryFileAndLogsFirstHundredsAndLast) {
    files_in_a(201);
    const std::vector<UiEvent> events = run(options());

    const std::string* manifest = events.back().get<std::string>("manifest_path");
    const std::string* run_dir = events.back().get<std::string>("run_dir");
    ASSERT_TRUE(manifest != nullptr && run_dir != nullptr) << show(events.back());
    std::smatch id;
    ASSERT_TRUE(
        std::regex_match(*manifest, id, std::regex(".*[/\\\\]增量清单_(\\d{8}_\\d{6})\\.csv")));
    EXPECT_EQ(*manifest,
              testing::text_of(output() / testing::path_of("增量清单_" + id[1].str() + ".csv")));
    EXPECT_EQ(*run_dir,
              testing::text_of(output() / ".inc_state" / "runs" / ("run_" + id[1].str())));

    std::vector<std::string> expected = {SCAN, summary(2, 201, 201), copy_phase(201)};
    for (int i = 1; i <= 201; ++i) {
        expected.push_back(progress(i, 201));
        if (i == 1 || i % 100 == 0 || i == 201) {
            expected.push_back(log("拷贝进度：" + std::to_string(i) + "/201"));
        }
    }
    expected.push_back(
        "done{cancelled=false,copied_bytes=201,copied_files=201,diff=<diff>,dry_run="
        "false,elapsed=1.23,manifest_path=" +
        *manifest + ",ok=true,run_dir=" + *run_dir + "}");
    EXPECT_THAT(show(events), ElementsAreArray(expected));

    EXPECT_EQ(events.back().get<SharedDiff>("diff")->get()->candidates.size(), 201U);
    EXPECT_TRUE(fs::is_regular_file(testing::path_of(*manifest)));
    EXPECT_TRUE(fs::is_regular_file(testing::path_of(*run_dir) / "summary.json"));
    EXPECT_EQ(testing::read_file(output() / "A" / "f1200.txt"), "x");
    EXPECT_EQ(entries(output()).size(), 3U);  // A, the manifest and the state folder
}

// A large file moves the bytes while it is copied; the files' "progress" stays one per file.
TEST_F(RunnerTest, ProgressWeighsFilesByTheirBytesAndMovesWithinLargeFiles) {
    constexpr std::int64_t BIG = std::int64_t{70} << 20;  // past two of the copy's stop checks
    tree_.file("parent/A/big.bin", std::string(static_cast<std::size_t>(BIG), 'v'));
    tree_.file("parent/A/small.txt", "12345");
    tree_.dir("parent/B");
    const std::vector<UiEvent> events = run(options());
    ASSERT_TRUE(*events.back().get<bool>("ok")) << show(events.back());

    std::vector<std::string> files;
    std::vector<std::int64_t> within;
    bool big_done = false;
    for (const UiEvent& event : events) {
        if (event.kind == "progress") {
            files.push_back(show(event));
            big_done = true;
        } else if (event.kind == "copy_bytes") {
            EXPECT_FALSE(big_done) << show(event);  // only the large file has bytes within
            EXPECT_EQ(*event.get<std::int64_t>("bytes_total"), BIG + 5) << show(event);
            within.push_back(*event.get<std::int64_t>("bytes_done"));
        }
    }
    EXPECT_THAT(files, ElementsAre(progress(1, 2, BIG, BIG + 5), progress(2, 2, BIG + 5, BIG + 5)));
    EXPECT_THAT(show(events), ::testing::Contains(copy_phase(2, BIG + 5)));
    if (!ON_WINDOWS) {
        // The copy asks the stop, and tells the bytes, every 32 MiB.
        EXPECT_THAT(within, ElementsAre(32 << 20, 64 << 20));
    }
    EXPECT_TRUE(std::is_sorted(within.begin(), within.end()));
    EXPECT_EQ(*events.back().get<std::int64_t>("copied_files"), 2);
    EXPECT_EQ(*events.back().get<std::int64_t>("copied_bytes"), BIG + 5);
}

TEST_F(RunnerTest, ManifestOnlyProjectsPathsThatACopyRunWouldNumber) {
    tree_.file("parent/A/x.jpg", "new");
    tree_.file("parent/B/y.jpg");
    tree_.file("out/A/x.jpg", "old");

    const std::vector<UiEvent> dry = run(options("unique_name", true));
    const std::string* manifest = dry.back().get<std::string>("manifest_path");
    ASSERT_NE(manifest, nullptr) << show(dry.back());
    EXPECT_THAT(show(dry),
                ElementsAreArray(Trace{SCAN, summary(2, 2, 2),
                                       "done{cancelled=false,diff=<diff>,dry_run=true,elapsed=1.23,"
                                       "manifest_path=" +
                                           *manifest + ",ok=true}"}));
    const std::string listed = testing::read_file(*manifest);
    EXPECT_NE(listed.find("," + testing::text_of(output() / "A" / "x.jpg") + "\r\n"),
              std::string::npos)
        << listed;
    EXPECT_NE(listed.find("," + testing::text_of(output() / "B" / "y.jpg") + "\r\n"),
              std::string::npos)
        << listed;
    EXPECT_THAT(entries(output()),
                ElementsAre("A", testing::text_of(testing::path_of(*manifest).filename())));
    EXPECT_EQ(testing::read_file(output() / "A" / "x.jpg"), "old");

    const std::vector<UiEvent> copy = run(options());
    const std::string copied = testing::read_file(*copy.back().get<std::string>("manifest_path"));
    EXPECT_NE(copied.find("," + testing::text_of(output() / "A" / "x_1.jpg") + "\r\n"),
              std::string::npos)
        << copied;
    EXPECT_EQ(testing::read_file(output() / "A" / "x_1.jpg"), "new");
}

TEST_F(RunnerTest, StopAtEachCheckPointEndsCancelledAndLeavesNothingOfTheRun) {
    files_in_a(5);
    const auto is = [](const std::string& kind, const std::string& key, const PayloadValue& value) {
        return [=](const UiEvent& event) {
            const auto it = event.payload.find(key);
            return event.kind == kind && it != event.payload.end() && it->second == value;
        };
    };
    struct Case {
        const char* name;
        std::function<bool(const UiEvent&)> trigger;
        std::vector<std::string> expected;
        bool output_created;
    };
    const Case cases[] = {
        {"walking the subfolders",
         is("phase", "name", std::string("scan")),
         {SCAN, CANCELLED},
         false},
        {"planning",
         [](const UiEvent& event) { return event.kind == "log"; },
         {SCAN, summary(2, 5, 5), CANCELLED},
         false},
        {"before the first copy",
         is("phase", "name", std::string("copy")),
         {SCAN, summary(2, 5, 5), copy_phase(5), CANCELLED},
         true},
        {"staging",
         is("progress", "current", std::int64_t{2}),
         {SCAN, summary(2, 5, 5), copy_phase(5), progress(1, 5), log("拷贝进度：1/5"),
          progress(2, 5), CANCELLED},
         true},
    };
    for (const Case& c : cases) {
        cancel_on(c.trigger);
        EXPECT_THAT(show(run(options())), ElementsAreArray(c.expected)) << c.name;
        EXPECT_EQ(fs::exists(output()), c.output_created) << c.name;
        if (c.output_created) {
            EXPECT_TRUE(entries(output()).empty()) << c.name;
        }
    }
}

TEST_F(RunnerTest, StopAfterTheLastFileIsStagedIsIgnored) {
    files_in_a(3);
    cancel_on([](const UiEvent& event) {
        return event.kind == "progress" && *event.get<std::int64_t>("current") == 3;
    });
    const std::vector<UiEvent> events = run(options());
    EXPECT_EQ(*events.back().get<bool>("ok"), true) << show(events.back());
    EXPECT_TRUE(fs::is_directory(*events.back().get<std::string>("run_dir")));
    EXPECT_TRUE(fs::is_regular_file(output() / "A" / "f1002.txt"));
}

TEST_F(RunnerTest, MissingParentFailsWithTheValidationMessage) {
    const std::vector<UiEvent> missing = run(options());
    EXPECT_THAT(show(missing), ElementsAreArray(Trace{SCAN, failed("父文件夹不存在或不是目录")}));
}

TEST_F(RunnerTest, FileSystemFailureCreatingTheOutputFolderIsReported) {
    files_in_a(2);
    tree_.file("blocker", "a file where a folder must go");
    const Options blocked{.parent_dir = tree_.text("parent"),
                          .output_dir = tree_.text("blocker/out")};
    const fs::path out = resolve_path(tree_.path("blocker/out"));
    std::string reason;  // the system's, in its own words
    try {
        fs::create_directories(out);
    } catch (const fs::filesystem_error& error) {
        reason = error.code().message();
    }
    ASSERT_FALSE(reason.empty());
    if (!ON_WINDOWS) {
        EXPECT_EQ(reason, "Not a directory");
    }
    EXPECT_THAT(show(run(blocked)),
                ElementsAreArray(Trace{
                    SCAN, summary(2, 2, 2),
                    failed("无法创建目录：" + testing::text_of(out) + "（" + reason + "）")}));
}

TEST_F(RunnerTest, SourceVanishingWhileStagingFailsWithoutTouchingTheOutput) {
    files_in_a(3);
    recording_->hook = [this](const UiEvent& event) {
        if (event.kind == "phase" &&
            event.payload.at("name") == PayloadValue(std::string("copy"))) {
            fs::remove(tree_.path("parent/A/f1002.txt"));
        }
    };
    const std::vector<UiEvent> events = run(options());
    const std::string* error = events.back().get<std::string>("error");
    ASSERT_NE(error, nullptr) << show(events.back());
    EXPECT_NE(error->find("f1002.txt"), std::string::npos) << *error;
    EXPECT_THAT(show(events),
                ElementsAreArray(Trace{SCAN, summary(2, 3, 3), copy_phase(3), progress(1, 3),
                                       log("拷贝进度：1/3"), progress(2, 3), failed(*error)}));
    EXPECT_TRUE(entries(output()).empty());
}

TEST_F(RunnerTest, StartWhileRunningChangesNothing) {
    files_in_a(5);
    std::mutex gate;
    std::condition_variable opened;
    bool reached = false;
    bool released = false;
    recording_->hook = [&](const UiEvent& event) {
        if (event.kind != "progress" || *event.get<std::int64_t>("current") != 1) return;
        std::unique_lock lock(gate);
        reached = true;
        opened.notify_all();
        opened.wait(lock, [&] { return released; });
    };
    runner_.start(options());
    {
        std::unique_lock lock(gate);
        ASSERT_TRUE(opened.wait_for(lock, std::chrono::seconds(60), [&] { return reached; }));
    }
    EXPECT_TRUE(runner_.is_running());
    runner_.cancel();
    runner_.start(options());  // ignored: must neither start a run nor clear the stop flag
    {
        const std::lock_guard lock(gate);
        released = true;
    }
    opened.notify_all();
    const std::vector<UiEvent> events = wait_for_done();
    // One run only, and it saw the stop flag that the ignored start left set.
    EXPECT_THAT(show(events),
                ElementsAreArray(Trace{SCAN, summary(2, 5, 5), copy_phase(5), progress(1, 5),
                                       log("拷贝进度：1/5"), CANCELLED}));
}

TEST_F(RunnerTest, CancelWhileIdleDoesNotStopTheNextRun) {
    files_in_a(2);
    runner_.cancel();
    EXPECT_FALSE(runner_.is_running());
    EXPECT_EQ(*run(options()).back().get<bool>("ok"), true);
}

}  // namespace
}  // namespace quelvar

namespace quelvar {
namespace {

// Names that are not valid UTF-8 must not fail a run after its files were copied: the
// files keep their real names, while log lines and records show replacement characters.
TEST_F(RunnerTest, NamesThatAreNotUtf8AreCopiedAndShownWithReplacements) {
    SKIP_ON_WINDOWS("Windows names are UTF-16: none is invalid UTF-8");
    tree_.file("parent/old\xE9/a.txt", "x");
    tree_.file("parent/new\xE9/caf\xE9.txt", "y");
    tree_.set_mtime("parent/old\xE9", 1'600'000'000);
    tree_.set_mtime("parent/new\xE9", 1'700'000'000);
    const std::vector<UiEvent> events = run(options("latest_vs_history"));
    EXPECT_THAT(show(events), ::testing::Contains(log("最新子文件夹：new\uFFFD")));
    ASSERT_TRUE(*events.back().get<bool>("ok")) << show(events).back();
    EXPECT_EQ(testing::read_file(output() / "new\xE9" / "caf\xE9.txt"), "y");
    const std::string manifest =
        testing::read_file(*events.back().get<std::string>("manifest_path"));
    EXPECT_NE(manifest.find("new\uFFFD,caf\uFFFD.txt,"), std::string::npos);
    EXPECT_EQ(manifest.find('\xE9'), std::string::npos);
}

}  // namespace
}  // namespace quelvar
