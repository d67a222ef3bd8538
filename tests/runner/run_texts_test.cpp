/*
 * Checks the texts shown for a run and the options built from the form, without starting a run.
 * The first tests feed plain numbers and strings to the formatting functions; the central one
 * feeds "done" payloads to describe_done, which builds on such texts to give a status, log lines,
 * an error and a manifest path. The last two tests cover build_options, which trims what was
 * typed, and has_required_folders, which judges the trimmed result.
 */
#include "runner/run_texts.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "runner/form_options.hpp"

namespace quelvar {
namespace {

// Whole numbers still get ".0", and large values must not switch to an exponent: 1e16 is written
// out in full. 123456.78 guards against the six significant digits that streams print by default,
// which would give 123457.
TEST(RunTextsTest, ElapsedIsTheShortestDecimalWithAtLeastOneDecimal) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {3.0, "3.0"},     {12.5, "12.5"},
        {0.25, "0.25"},   {0.0, "0.0"},
        {0.1, "0.1"},     {1.23, "1.23"},
        {100.0, "100.0"}, {123456.78, "123456.78"},
        {0.07, "0.07"},   {1e16, "10000000000000000.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_elapsed(c.seconds), c.text) << c.seconds;
}

TEST(RunTextsTest, LogLineCarriesTheLocalClockTime) {
    // The current time in the local zone differs on every run, so only the shape [dd:dd:dd] is
    // matched; the dots of the message are escaped to match literally.
    const std::string line = format_log_line(std::time(nullptr), "开始处理...");
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[\d\d:\d\d:\d\d\] 开始处理\.\.\.)"))) << line;
    EXPECT_EQ(copy_status(3, 10), "拷贝中... (3/10)");
}

// The file clause and the record clause are independent: with 0 files but a record taken back, the
// sentence names only the manifest and record instead of saying "0 files".
TEST(RunTextsTest, WhatWasTakenBackFromADeadRunIsSaidInOneLine) {
    struct Case {
        std::size_t files;
        bool record;
        const char* text;
    };
    const Case cases[] = {
        {113, false, "已撤回中断运行 20250314_140211 放入输出目录的 113 个文件"},
        {592, true, "已撤回中断运行 20250314_140211 放入输出目录的 592 个文件及其清单和运行记录"},
        {0, true, "已撤回中断运行 20250314_140211 的清单和运行记录"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(taken_back_text("20250314_140211", c.files, c.record), c.text) << c.files;
    }
}

// Payload keys may be absent, and each absence has its own result. A missing "error" on a failure
// becomes "未知错误", while an error that is present but empty stays empty. A missing "elapsed" reads
// "0s", unlike a real 0.0, which would be formatted as "0.0".
TEST(RunTextsTest, EveryFormOfDoneHasItsStatusAndLogLines) {
    // One empty result serves all the successful rows that carry a diff; no expected text depends
    // on what is in it.
    const auto diff = std::make_shared<const DiffResult>();
    struct Case {
        const char* name;
        Payload payload;
        RunOutcome outcome;
        std::string status;
        // Compared as a whole, so order matters and an extra line fails the test. A success logs
        // its manifest only when the path is not empty, its run folder only when "run_dir" is
        // there, and the copied totals only when those counts are there: 6,012,954,214 bytes
        // divided by 1024 three times is 5.6 GB.
        std::vector<std::string> log_lines;
        // The bare message, without the "失败：" that the status and the log line put before it.
        std::string error;
        std::string manifest;
    };
    const Case cases[] = {
        {"no candidates",
         {{"ok", true},
          {"cancelled", false},
          {"elapsed", 3.0},
          {"diff", diff},
          {"manifest_path", std::string()}},
         RunOutcome::succeeded,
         "完成（3.0s）",
         {},
         "",
         ""},
        {"manifest only",
         {{"ok", true},
          {"cancelled", false},
          {"elapsed", 0.25},
          {"diff", diff},
          {"manifest_path", std::string("/o/m.csv")},
          {"dry_run", true}},
         RunOutcome::succeeded,
         "完成（仅清单，0.25s）",
         {"完成：已生成清单：/o/m.csv"},
         "",
         "/o/m.csv"},
        {"copy",
         {{"ok", true},
          {"cancelled", false},
          {"elapsed", 12.5},
          {"diff", diff},
          {"manifest_path", std::string("/o/m.csv")},
          {"run_dir", std::string("/o/r")},
          {"dry_run", false}},
         RunOutcome::succeeded,
         "完成（12.5s）",
         {"完成：已生成清单：/o/m.csv", "状态已写入：/o/r"},
         "",
         "/o/m.csv"},
        {"copy with what was copied",
         {{"ok", true},
          {"cancelled", false},
          {"elapsed", 12.5},
          {"diff", diff},
          {"manifest_path", std::string("/o/m.csv")},
          {"run_dir", std::string("/o/r")},
          {"dry_run", false},
          {"copied_files", std::int64_t{1234}},
          {"copied_bytes", std::int64_t{6'012'954'214}}},
         RunOutcome::succeeded,
         "完成（12.5s）",
         {"完成：已生成清单：/o/m.csv", "状态已写入：/o/r", "已拷贝 1,234 个文件，共 5.6 GB"},
         "",
         "/o/m.csv"},
        {"cancelled",
         {{"ok", false},
          {"cancelled", true},
          {"elapsed", 1.5},
          {"diff", NoValue{}},
          {"manifest_path", std::string()}},
         RunOutcome::cancelled,
         "已停止（用时 1.5s）",
         {"已停止（用时 1.5s）"},
         "",
         ""},
        {"failed",
         {{"ok", false},
          {"cancelled", false},
          {"elapsed", 0.0},
          {"diff", NoValue{}},
          {"manifest_path", std::string()},
          {"error", std::string("父文件夹不存在或不是目录")}},
         RunOutcome::failed,
         "失败：父文件夹不存在或不是目录",
         {"失败：父文件夹不存在或不是目录"},
         "父文件夹不存在或不是目录",
         ""},
        {"failed with an empty message",
         {{"ok", false}, {"error", std::string()}},
         RunOutcome::failed,
         "失败：",
         {"失败："},
         "",
         ""},
        {"empty payload",
         {},
         RunOutcome::failed,
         "失败：未知错误",
         {"失败：未知错误"},
         "未知错误",
         ""},
        {"success without elapsed",
         {{"ok", true}},
         RunOutcome::succeeded,
         "完成（0s）",
         {},
         "",
         ""},
    };
    for (const Case& c : cases) {
        // The kind is given as "done" for every row; success, cancellation and failure are told
        // apart by the payload alone. An empty payload therefore counts as a failure, not as a
        // success.
        const DoneDisplay display = describe_done(UiEvent{"done", c.payload});
        EXPECT_EQ(display.outcome, c.outcome) << c.name;
        EXPECT_EQ(display.status, c.status) << c.name;
        EXPECT_EQ(display.log_lines, c.log_lines) << c.name;
        EXPECT_EQ(display.error, c.error) << c.name;
        EXPECT_EQ(display.manifest_path, c.manifest) << c.name;
    }
}

TEST(RunTextsTest, CountsAreGroupedInThousands) {
    struct Case {
        std::uint64_t count;
        const char* text;
    };
    // 999 and 1000 lie on either side of the first comma, and 100000 checks that a full leading
    // group of three gets no comma before it.
    const Case cases[] = {{0, "0"},          {999, "999"},           {1000, "1,000"},
                          {48000, "48,000"}, {1234567, "1,234,567"}, {100000, "100,000"}};
    for (const Case& c : cases) EXPECT_EQ(format_count(c.count), c.text) << c.count;
    // Below 1024 the size stays in whole bytes, with no decimal.
    EXPECT_EQ(copied_summary_text(1, 512), "已拷贝 1 个文件，共 512 B");
}

// Trimming covers more than ASCII blanks: the ideographic space U+3000 and the no-break space
// U+00A0 go too, as an input method or pasted text can leave them. Blanks inside a value stay, as
// in "raw, dng". The three switches are set opposite to their defaults, so one that was not
// carried over would show.
TEST(FormOptionsTest, TextsAreTrimmedAndEveryFieldIsSet) {
    const Options options = build_options(FormValues{
        .parent_dir = " \t~/p\u3000",
        .output_dir = "  out ",
        .compare_mode = " baseline_vs_compare ",
        .file_type = " image",
        .custom_exts_csv = " raw, dng ",
        .preserve_structure = false,
        .exclude_hidden = false,
        .dry_run = true,
        .baseline_folder = " 2024-04 ",
        .compare_folder = "\u00A02024-05",
    });
    // Only the blanks go; the tilde is still unexpanded at this point.
    EXPECT_EQ(options.parent_dir, "~/p");
    EXPECT_EQ(options.output_dir, "out");
    EXPECT_EQ(options.compare_mode, "baseline_vs_compare");
    EXPECT_EQ(options.file_type, "image");
    EXPECT_EQ(options.custom_exts_csv, "raw, dng");
    EXPECT_FALSE(options.preserve_structure);
    EXPECT_FALSE(options.exclude_hidden);
    EXPECT_TRUE(options.dry_run);
    EXPECT_EQ(options.baseline_folder, "2024-04");
    EXPECT_EQ(options.compare_folder, "2024-05");
}

// A folder typed as blanks alone is empty once trimmed and counts as missing, whether the blanks
// are ASCII or U+3000.
TEST(FormOptionsTest, BothFoldersAreRequiredAfterTrimming) {
    EXPECT_TRUE(has_required_folders(build_options({.parent_dir = "p", .output_dir = "o"})));
    EXPECT_FALSE(has_required_folders(build_options({.parent_dir = "  ", .output_dir = "o"})));
    EXPECT_FALSE(has_required_folders(build_options({.parent_dir = "p", .output_dir = "\u3000"})));
    // An untouched form has no folders, yet its other fields must already hold the usual choices.
    const Options defaults = build_options({});
    EXPECT_EQ(defaults.compare_mode, "unique_name");
    EXPECT_EQ(defaults.file_type, "all");
    EXPECT_TRUE(defaults.preserve_structure);
    EXPECT_TRUE(defaults.exclude_hidden);
    EXPECT_FALSE(defaults.dry_run);
}

}  // namespace
}  // namespace quelvar
