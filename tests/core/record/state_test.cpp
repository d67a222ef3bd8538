/*
 * Records runs with StateManager in temporary output folders and compares the files it leaves with
 * exact expected texts. write_run fills a folder per run id with the options, a summary of the
 * diff and a copy of the manifest, while last_run.json beside the runs folder points to the latest
 * one. A fixed clock makes the timestamps predictable, and json_lines adapts the expected line
 * ends to the platform. The later tests repeat a run id, make recording fail halfway and use names
 * that are not UTF-8.
 */
#include "core/record/state.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>

#include "core/paths.hpp"
#include "core/platform/paths.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/platform_skip.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::read_file;
using testing::TempTree;

// A JSON text as written on this platform: its lines end as the platform's text files do.
std::string json_lines(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += platform::text_line_end();
        else
            out += c;
    }
    return out;
}

// A path as a JSON string's content (Windows' separators escaped).
std::string json_path(const fs::path& path) {
    std::string out;
    for (const char c : path_text(path)) {
        // Doubling backslashes is all this does: a path with quotes or control characters would
        // need more escapes than it gives.
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// 2024-03-15 14:30:07 local time, whatever the time zone of the machine.
std::time_t fixed_moment() {
    std::tm moment{};
    // tm_year counts from 1900 and tm_mon from 0, so month 2 is March.
    moment.tm_year = 2024 - 1900;
    moment.tm_mon = 2;
    moment.tm_mday = 15;
    moment.tm_hour = 14;
    moment.tm_min = 30;
    moment.tm_sec = 7;
    // -1 lets mktime find out whether daylight saving applies. With 0, a zone already on summer
    // time that day would take 14:30:07 as standard time, and the local time shown would be
    // 15:30:07.
    moment.tm_isdst = -1;
    return std::mktime(&moment);
}

const Clock FIXED_CLOCK{.wall = [] { return fixed_moment(); }};

// Lists one level, without going into subfolders. The set sorts the names, because
// directory_iterator gives them in no fixed order.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(testing::text_of(entry.path().filename()));
    return names;
}

// The fields not set here keep their defaults, and a test below spells those defaults out in the
// expected options.json.
Options unique_name_options(std::string output_dir) {
    return Options{.parent_dir = "~/photos", .output_dir = std::move(output_dir)};
}

// This parent_dir differs from the "~/photos" in the options on purpose of the checks:
// options.json must show the text as given, summary.json the path held by the diff.
DiffResult unique_name_diff(std::vector<std::string> scanned = {}) {
    DiffResult diff;
    diff.compare_mode = "unique_name";
    diff.parent_dir = "/home/u/photos";
    diff.scanned_folders = std::move(scanned);
    return diff;
}

TEST(RunState, TheConstructorOnlyNamesTheThreeFolders) {
    TempTree tree;
    const StateManager state(tree.path("out"));
    EXPECT_EQ(state.output_dir, tree.path("out"));
    EXPECT_EQ(state.state_dir, tree.path("out/.inc_state"));
    EXPECT_EQ(state.runs_dir, tree.path("out/.inc_state/runs"));
    // Building the object must not touch the disk; the folders come with the first write_run.
    EXPECT_FALSE(fs::exists(state.output_dir));
}

TEST(RunState, ARecordIsWrittenByteForByteInTheJsonLayout) {
    TempTree tree;
    // The byte order mark and the CRLF line ends would show any copy made by way of text
    // conversion, as the copy is compared byte for byte at the end.
    const fs::path manifest = tree.file("输出/增量清单_20240315_142501.csv",
                                        "\xEF\xBB\xBF"
                                        "compare_mode\r\nrow\r\n");
    fs::permissions(manifest, fs::perms(0640), fs::perm_options::replace);
    // Set after the file is written, since writing would renew the time. The fraction is a
    // multiple of 100 ns, the step of Windows file times, so it can be kept there too.
    tree.set_mtime("输出/增量清单_20240315_142501.csv", 1'700'000'000, 987'654'300);
    // The parent folder holds backslashes and quotes, which JSON must escape. The output folder
    // has a tilde and a trailing slash, and both must reach options.json unexpanded and untrimmed.
    const Options options{.parent_dir = "D:\\照片\\\"旧\"",
                          .output_dir = "~/输出/",
                          .compare_mode = "baseline_vs_compare",
                          .file_type = "image",
                          .custom_exts_csv = ".heic, RAW",
                          .preserve_structure = false,
                          .exclude_hidden = true,
                          .dry_run = false,
                          .baseline_folder = "基线",
                          .compare_folder = "新批次"};
    DiffResult diff;
    diff.compare_mode = "baseline_vs_compare";
    diff.parent_dir = "/data/照片/a/b";
    diff.selected_baseline = "基线";
    diff.selected_compare = "新\b\f\n\r\t\x01\x1f\x7f";
    diff.scanned_folders = {"基线", diff.selected_compare};
    diff.total_files = 12;
    diff.considered_files = 10;
    // Three empty candidates are enough, because the summary records their number and nothing
    // about them.
    diff.candidates.resize(3);
    // A first run in an output folder whose state folder does not exist yet.
    const StateManager state(tree.path("输出"));

    const fs::path run_dir =
        state.write_run("20240315_142501", options, diff, manifest, FIXED_CLOCK);

    EXPECT_EQ(run_dir, tree.path("输出/.inc_state/runs/run_20240315_142501"));
    EXPECT_EQ(names_in(run_dir),
              (std::set<std::string>{"manifest.csv", "options.json", "summary.json"}));
    // The exact set also shows that no temporary file stays behind in the state folder.
    EXPECT_EQ(names_in(state.state_dir), (std::set<std::string>{"last_run.json", "runs"}));
    // In a raw string the backslashes are those of the file itself: the parent folder D:\照片\"旧"
    // appears with each backslash doubled and each quote escaped. The text ends at the brace,
    // without a final line end.
    EXPECT_EQ(read_file(run_dir / "options.json"), json_lines(R"json({
  "parent_dir": "D:\\照片\\\"旧\"",
  "output_dir": "~/输出/",
  "compare_mode": "baseline_vs_compare",
  "file_type": "image",
  "custom_exts_csv": ".heic, RAW",
  "preserve_structure": false,
  "exclude_hidden": true,
  "dry_run": false,
  "baseline_folder": "基线",
  "compare_folder": "新批次"
})json"));
    EXPECT_EQ(read_file(run_dir / "summary.json"),
              json_lines("{\n"
                         "  \"run_id\": \"20240315_142501\",\n"
                         "  \"timestamp\": \"2024-03-15T14:30:07\",\n"
                         "  \"compare_mode\": \"baseline_vs_compare\",\n"
                         "  \"parent_dir\": \"/data/照片/a/b\",\n"
                         "  \"selected_baseline\": \"基线\",\n"
                         "  \"selected_compare\": \"新\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\",\n"
                         "  \"selected_latest\": \"\",\n"
                         "  \"scanned_folders\": [\n"
                         "    \"基线\",\n"
                         "    \"新\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\"\n"
                         "  ],\n"
                         "  \"total_files\": 12,\n"
                         "  \"considered_files\": 10,\n"
                         "  \"candidate_count\": 3,\n"
                         "  \"manifest_csv\": \"manifest.csv\"\n"
                         "}"));
    // The run folder is recorded as a full path, so the expected text has to be built from the
    // temporary folder's own name.
    EXPECT_EQ(read_file(state.state_dir / "last_run.json"),
              json_lines("{\n  \"run_id\": \"20240315_142501\",\n  \"run_dir\": \"" +
                         json_path(run_dir) + "\"\n}"));

    const fs::path copy = run_dir / "manifest.csv";
    // The copy takes over permissions and modification time as well as contents; a plain stream
    // copy would give it the current time.
    EXPECT_EQ(fs::status(copy).permissions(), fs::status(manifest).permissions());
    EXPECT_EQ(modification_time_ns(copy), modification_time_ns(manifest));
    EXPECT_EQ(read_file(run_dir / "manifest.csv"), read_file(manifest));
}

TEST(RunState, TwoRunsInOneSecondShareTheRunFolderAndTheLaterOneReplacesItsFiles) {
    TempTree tree;
    // The first record is made larger than the second in all three files: a 10,000 byte manifest,
    // a 500 letter parent folder and 40 candidates with three folders. If a file were overwritten
    // in place without being cut, the tail of the old text would remain and the comparisons below
    // would fail.
    const fs::path first_manifest = tree.file("out/m1.csv", std::string(10'000, '1'));
    const fs::path second_manifest = tree.file("out/m2.csv", "2\r\n");
    const StateManager state(tree.path("out"));
    DiffResult busy = unique_name_diff({"a", "b", "c"});
    busy.candidates.resize(40);
    state.write_run("20240315_142501", Options{.parent_dir = std::string(500, 'p')}, busy,
                    first_manifest, FIXED_CLOCK);

    const fs::path run_dir = state.write_run("20240315_142501", unique_name_options("out"),
                                             unique_name_diff(), second_manifest, FIXED_CLOCK);

    EXPECT_EQ(names_in(state.runs_dir), std::set<std::string>{"run_20240315_142501"});
    EXPECT_EQ(names_in(run_dir),
              (std::set<std::string>{"manifest.csv", "options.json", "summary.json"}));
    EXPECT_EQ(read_file(run_dir / "manifest.csv"), "2\r\n");
    // Beyond the three values set by unique_name_options, this pins the defaults of Options, so
    // changing a default breaks this test.
    EXPECT_EQ(read_file(run_dir / "options.json"), json_lines(R"json({
  "parent_dir": "~/photos",
  "output_dir": "out",
  "compare_mode": "unique_name",
  "file_type": "all",
  "custom_exts_csv": "",
  "preserve_structure": true,
  "exclude_hidden": true,
  "dry_run": false,
  "baseline_folder": "",
  "compare_folder": ""
})json"));
    EXPECT_EQ(read_file(run_dir / "summary.json"), json_lines(R"json({
  "run_id": "20240315_142501",
  "timestamp": "2024-03-15T14:30:07",
  "compare_mode": "unique_name",
  "parent_dir": "/home/u/photos",
  "selected_baseline": "",
  "selected_compare": "",
  "selected_latest": "",
  "scanned_folders": [],
  "total_files": 0,
  "considered_files": 0,
  "candidate_count": 0,
  "manifest_csv": "manifest.csv"
})json"));
}

TEST(RunState, AFailureLeavesLastRunNamingThePreviousRecordedRun) {
    TempTree tree;
    const fs::path manifest = tree.file("out/m.csv", "m\r\n");
    const StateManager state(tree.path("out"));
    const fs::path earlier = state.write_run("20240101_000000", unique_name_options("out"),
                                             unique_name_diff(), manifest, FIXED_CLOCK);
    // Both texts are kept from before the failures, as the yardstick for "unchanged" after each of
    // them.
    const std::string last_run = read_file(state.state_dir / "last_run.json");
    const std::string earlier_options = read_file(earlier / "options.json");

    // The manifest is missing: the record is whole or absent, so the run folder goes again
    // with the two JSON files already in it, and last_run.json is untouched.
    EXPECT_THROW(state.write_run("20240315_142501", unique_name_options("out"), unique_name_diff(),
                                 tree.path("out/missing.csv"), FIXED_CLOCK),
                 fs::filesystem_error);
    EXPECT_EQ(names_in(state.runs_dir), (std::set<std::string>{"run_20240101_000000"}));
    EXPECT_EQ(read_file(state.state_dir / "last_run.json"), last_run);

    // The disk fills up while the same run is recorded again: no file is cut off. (A file
    // size limit stands in for the full disk; Windows has none.)
    if (testing::ON_WINDOWS) return;
    // The 100 letters of parent_dir alone exceed the limit of 20, so options.json cannot be
    // completed. The outcome then carries the system's error text; had the write gone through, it
    // would be "written" and the next check would fail.
    const std::string outcome = testing::run_with_file_size_limit(20, [&] {
        // The run id is that of the earlier, complete record, so the failure strikes while good
        // files are already in place.
        state.write_run("20240101_000000", Options{.parent_dir = std::string(100, 'x')},
                        unique_name_diff(), manifest, FIXED_CLOCK);
        return std::string("written");
    });
    EXPECT_NE(outcome.find("File too large"), std::string::npos) << outcome;
    EXPECT_EQ(read_file(earlier / "options.json"), earlier_options);
    EXPECT_EQ(read_file(state.state_dir / "last_run.json"), last_run);
    // Unlike the new folder in the first failure, this one existed before and must stay, with its
    // three files and no half-written extra.
    EXPECT_EQ(names_in(earlier),
              (std::set<std::string>{"manifest.csv", "options.json", "summary.json"}));
    EXPECT_EQ(names_in(state.state_dir), (std::set<std::string>{"last_run.json", "runs"}));
}

TEST(RunState, NamesThatAreNotUtf8AreWrittenWithReplacementCharacters) {
    SKIP_ON_WINDOWS("Windows names are UTF-16: none is invalid UTF-8");
    TempTree tree;
    const fs::path manifest = tree.file("out\xE9/m.csv", "m\r\n");
    const StateManager state(tree.path("out\xE9"));
    const Options options{.parent_dir = "/p/caf\xE9", .output_dir = "out\xE9"};
    // "\xF0\x9F" is the start of a four-byte character that breaks off. It is replaced as a unit:
    // the expected text below has one replacement character for the two bytes, not two.
    const DiffResult diff = unique_name_diff({"ok", "caf\xE9", "\xF0\x9F"});

    const fs::path run_dir =
        state.write_run("20240315_142501", options, diff, manifest, FIXED_CLOCK);

    // The folder on disk keeps its raw byte E9. Replacement characters appear in the JSON text
    // alone, so the path read back from there does not lead to this folder.
    EXPECT_EQ(run_dir, tree.path("out\xE9/.inc_state/runs/run_20240315_142501"));
    const std::string options_json = read_file(run_dir / "options.json");
    EXPECT_NE(options_json.find("\"parent_dir\": \"/p/caf\uFFFD\""), std::string::npos);
    EXPECT_NE(options_json.find("\"output_dir\": \"out\uFFFD\""), std::string::npos);
    EXPECT_NE(
        read_file(run_dir / "summary.json")
            .find("\"scanned_folders\": [\n    \"ok\",\n    \"caf\uFFFD\",\n    \"\uFFFD\"\n  ]"),
        std::string::npos);
    // The path is pieced together because tree.text("out") ends before the invalid byte: the
    // replacement character comes next and then the rest of the run folder's path.
    EXPECT_NE(read_file(state.state_dir / "last_run.json")
                  .find(tree.text("out") + "\uFFFD/.inc_state/runs/run_20240315_142501\""),
              std::string::npos);
}

}  // namespace
}  // namespace quelvar
