/*
 * Runs the built command-line program as a child process on small folder trees and checks what a
 * person or a script would see: the exit code, both output streams and the files left on disk.
 * Most tests start from the same tree, run the program through one helper and strip the time
 * stamps from its log before comparing the lines in order. The expected exit codes are 0 for
 * success, 1 for a run that fails, 2 for a command line or job file that is refused and 130 for an
 * interrupted run. The last two tests build trees of 4000 files, so that a signal arrives while
 * the copy is still going on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/platform_skip.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::ChildResult;
using ::testing::ElementsAre;
using testing::entries;
using ::testing::HasSubstr;
using testing::TempTree;

// A text that matches `pattern` (ECMAScript) whole: gtest's own regular expressions are the
// simple kind on Windows.
MATCHER_P(MatchesRegex, pattern, "matches " + std::string(pattern)) {
    // The whole text has to match, not a part of it, so a pattern for a longer text must cover
    // what comes before and after. In this grammar `.` stops at line ends.
    return std::regex_match(std::string(arg), std::regex(pattern));
}

// `text` with the characters that mean something in a regular expression escaped.
std::string literal(const std::string& text) {
    // In the replacement, `$&` stands for the matched character and the backslash before it is
    // literal, so "a.b" becomes "a\.b". Paths need this before they go into a pattern: their dots
    // would match any character, and a Windows separator would start an escape.
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// Takes the arguments by value because the program's path is inserted in front; a caller can
// therefore pass the same vector twice, as the test of a repeated run does.
ChildResult run_cli(std::vector<std::string> args) {
    args.insert(args.begin(), QUELVAR_CLI);
    return testing::run_child(args);
}

// The messages of the "[HH:MM:SS] message" lines on standard output; a line of any other
// form fails the test.
std::vector<std::string> messages(const std::string& out) {
    // Lines are kept in the order they were printed, so a caller can compare the entire log with
    // `ElementsAre`, where a missing, extra or swapped line fails.
    std::vector<std::string> result;
    std::istringstream lines(out);
    const std::regex form(R"(\[\d\d:\d\d:\d\d\] (.*))");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, form)) << line;
        result.push_back(match.size() > 1 ? match[1].str() : line);
    }
    // After a failed match `match` is empty, so the raw line was stored instead of a group that
    // does not exist. The test has failed by then but goes on, and the later comparison still
    // shows that line in its place.
    return result;
}

// Gives each test a fresh tree of three one-byte files whose names all differ, so a plain run
// finds 3 candidates and copies 3 B. Tests add files of their own to create name clashes or hidden
// entries.
class CliTest : public ::testing::Test {
protected:
    // The folder times are set last, since creating a file in a folder changes that folder's own
    // time. They make B newer than A, which is what decides the latest subfolder when none is
    // named.
    CliTest() {
        tree_.file("parent/A/a.jpg", "a");
        tree_.file("parent/A/sub/b.jpg", "b");
        tree_.file("parent/B/c.png", "c");
        tree_.set_mtime("parent/A", 1'600'000'000);
        tree_.set_mtime("parent/B", 1'700'000'000);
    }

    // Only the root is made canonical: `fs::canonical` fails on a path that does not exist, and
    // the output folder may not have been created yet.
    std::string out() const { return testing::text_of(fs::canonical(tree_.root()) / "out"); }
    // A path below the output folder as the program shows it (native separators).
    std::string out(std::string_view rel) const {
        return testing::text_of(
            (fs::canonical(tree_.root()) / "out" / testing::path_of(rel)).make_preferred());
    }

    // GoogleTest constructs a new fixture object for every test, so no output folder or state is
    // carried from one test to the next.
    TempTree tree_;
};

// Pins the full log of an ordinary run. No name occurs in both subfolders, so all 3 files are
// candidates; the progress appears for the first and the last file, and a line for 2/3 would fail
// the exact comparison.
TEST_F(CliTest, CopyRunPrintsTheWindowsLogAndExitsZero) {
    const ChildResult result =
        run_cli({"--parent", tree_.text("parent"), "--output", tree_.text("out")});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");  // not a terminal: no progress bar
    // The folder part is escaped and the time stamp is left as a pattern, since the name of the
    // manifest depends on when the run takes place.
    const std::string manifest = literal(out("增量清单_")) + R"([0-9]{8}_[0-9]{6}\.csv)";
    EXPECT_THAT(
        messages(result.out),
        ElementsAre("开始处理...", "扫描完成：子文件夹 2 个；扫描文件 3；纳入比较 3；候选 3",
                    "拷贝进度：1/3", "拷贝进度：3/3", MatchesRegex("完成：已生成清单：" + manifest),
                    MatchesRegex("状态已写入：" + literal(out(".inc_state/runs/run_")) +
                                 "[0-9]{8}_[0-9]{6}"),
                    "已拷贝 3 个文件，共 3 B", MatchesRegex(R"(完成（[0-9]+\.[0-9]+s）)")));
    EXPECT_EQ(testing::read_file(tree_.path("out/A/sub/b.jpg")), "b");
    EXPECT_EQ(testing::read_file(tree_.path("out/B/c.png")), "c");
}

// Compares one job with sixteen, more than there are files. The log has to be the same in content
// and order, which shows that the number of jobs does not leak into the progress lines.
TEST_F(CliTest, AnyNumberOfJobsGivesTheSameRun) {
    for (const char* jobs : {"1", "16"}) {
        // Each pass gets its own folder, out1 and then out16, so the second starts without the
        // files and state of the first.
        const std::string output = tree_.text(std::string("out") + jobs);
        const ChildResult result =
            run_cli({"--parent", tree_.text("parent"), "--output", output, "--jobs", jobs});
        ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
        EXPECT_THAT(
            messages(result.out),
            ElementsAre("开始处理...", "扫描完成：子文件夹 2 个；扫描文件 3；纳入比较 3；候选 3",
                        "拷贝进度：1/3", "拷贝进度：3/3", HasSubstr("完成：已生成清单："),
                        HasSubstr("状态已写入："), "已拷贝 3 个文件，共 3 B", HasSubstr("完成（")))
            << jobs;
        EXPECT_EQ(testing::read_file(tree_.path(std::string("out") + jobs + "/A/sub/b.jpg")), "b");
    }
}

// The spaces around the mode's name are deliberate: the value has to be accepted as if they were
// not there. All three files count as images, but only c.png lies in the latest subfolder B, so 3
// are compared and 1 is a candidate.
TEST_F(CliTest, DryRunWritesOnlyTheManifest) {
    const ChildResult result =
        run_cli({"--parent", tree_.text("parent"), "--output", tree_.text("out"), "--mode",
                 " latest_vs_history ", "--type", "image", "--dry-run"});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_THAT(
        messages(result.out),
        ElementsAre("开始处理...", "扫描完成：子文件夹 2 个；扫描文件 3；纳入比较 3；候选 1",
                    "最新子文件夹：B",
                    MatchesRegex("完成：已生成清单：" + literal(out("增量清单_")) +
                                 R"([0-9]{8}_[0-9]{6}\.csv)"),
                    MatchesRegex(R"(完成（仅清单，[0-9]+\.[0-9]+s）)")));
    // `entries` lists names that begin with a dot too, so a single entry means that no state
    // folder was written beside the manifest. The size is asserted before the first element is
    // used.
    const std::vector<std::string> left = entries(tree_.path("out"));
    ASSERT_EQ(left.size(), 1U);
    // The manifest's row ends with the path the copy would have had, in native separators,
    // although no such file was made.
    EXPECT_THAT(testing::read_file(tree_.path("out") / testing::path_of(left[0])),
                HasSubstr(out("B/c.png") + "\r\n"));
}

// The second run still reports 3 candidates: what is already in the output folder is taken out
// after the comparison, not before it. With nothing left to copy, its log names neither a manifest
// nor a state folder.
TEST_F(CliTest, SkipExistingCopiesNothingTheSecondTime) {
    const std::vector<std::string> args = {"--parent", tree_.text("parent"), "--output",
                                           tree_.text("out"), "--skip-existing"};
    ASSERT_EQ(run_cli(args).exit_code, 0);
    const ChildResult again = run_cli(args);
    ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_THAT(
        messages(again.out),
        ElementsAre("开始处理...", "扫描完成：子文件夹 2 个；扫描文件 3；纳入比较 3；候选 3",
                    "已在输出目录中：3 个文件，已跳过",
                    MatchesRegex(R"(完成（[0-9]+\.[0-9]+s）)")));
}

// Type and extension add up rather than narrow each other: c.png is let in as an image although
// only jpg is named. That gives 4 files compared, of which a.jpg and c.png are copied (1 + 1 = 2
// B), while b.jpg is held back in both A and B because the name occurs in each. The hidden file is
// in none of these counts and has a line of its own.
TEST_F(CliTest, ExplainWritesTheReviewAndWithDryRunNothingElse) {
    tree_.file("parent/B/sub/b.jpg", "bb");  // the same name as A's, another size
    tree_.file("parent/B/.hidden.jpg");
    const std::string review = tree_.text("review.csv");
    const ChildResult result =
        run_cli({"--parent", tree_.text("parent"), "--output", tree_.text("out"), "--type", "image",
                 "--ext", "jpg", "--explain", review, "--dry-run"});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_THAT(
        messages(result.out),
        ElementsAre("开始处理...", "扫描完成：子文件夹 2 个；扫描文件 4；纳入比较 4；候选 2",
                    "预览：将拷贝 2 个文件，共 2 B",
                    "不拷贝 2 个文件：文件名在其他子文件夹中也有 2 个", "已跳过隐藏文件/目录 1 个",
                    "警告：2 个文件将因同名而不拷贝，其中大小不同的 2 个很可能是不同的文件，例如："
                    "b.jpg；匹配方式选“文件名/路径相同且内容相同”可按内容比较，拷贝这些文件",
                    "预览已写出：" + review, MatchesRegex(R"(预览完成（[0-9]+\.[0-9]+s）)")));
    // The review itself was written, to a path outside the output folder, so its absence here
    // shows that neither a manifest nor any state was made.
    EXPECT_FALSE(fs::exists(tree_.path("out")));
    const std::string csv = testing::read_file(tree_.path("review.csv"));
    // The file starts with the UTF-8 byte order mark. The last hexadecimal escape ends before the
    // "s" because that is not a hexadecimal digit; a header starting with a letter from a to f
    // would need the literal split.
    EXPECT_TRUE(
        csv.starts_with("\xEF\xBB\xBFsource_folder,rel_path,size,mtime,verdict,reason\r\n"));
    EXPECT_THAT(csv, HasSubstr("\r\nA,a.jpg,1,"));
    // `[^]*` crosses line ends, which `.*` would not, so the pattern can find one row anywhere in
    // the file. The time is matched by its form alone, as b.jpg gets whatever time it is created
    // at.
    EXPECT_THAT(csv, MatchesRegex(R"([^]*\r\nB,sub/b\.jpg,2,\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,skip,)"
                                  R"(文件名也在子文件夹 A 中\r\n[^]*)"));

    // Without --dry-run the run goes on as it would without the review.
    const ChildResult copy = run_cli(
        {"--parent", tree_.text("parent"), "--output", tree_.text("out"), "--explain", review});
    ASSERT_EQ(copy.exit_code, 0) << copy.out << copy.err;
    EXPECT_THAT(messages(copy.out), ::testing::Contains("预览已写出：" + review));
    EXPECT_EQ(testing::read_file(tree_.path("out/A/a.jpg")), "a");
}

// The message has to reach both streams: as a log line on standard output and again on standard
// error. The output folder must not be created for a run whose parent is missing.
TEST_F(CliTest, FailedRunExitsOneWithTheMessage) {
    const ChildResult result =
        run_cli({"--parent", tree_.text("missing"), "--output", tree_.text("out")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(messages(result.out), ElementsAre("开始处理...", "失败：父文件夹不存在或不是目录"));
    EXPECT_THAT(result.err, HasSubstr("父文件夹不存在或不是目录"));
    EXPECT_FALSE(fs::exists(tree_.path("out")));
}

// Standard error is compared whole, so the order of the messages and the closing hint count as
// well. Standard output must stay empty, without even the first log line of a run.
TEST_F(CliTest, UsageErrorsExitTwoWithoutARunAndSayWhatTheyConcern) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string parent = tree_.text("parent");
    const std::string output = tree_.text("out");
    const std::string help = "运行 quelvar-cli --help 查看用法。\n";
    const std::string both =
        "请选择父文件夹与输出目录\n请用 --parent DIR 与 --output DIR "
        "指定父文件夹与输出目录。\n" +
        help;
    // The cases include blanks as missing values (also the ideographic space U+3000), an option
    // followed directly by another option, an option given twice, a switch given a value, and both
    // sides of the range for jobs, 0 and 65. An unknown option takes no value, so `--exts jpg`
    // yields two messages: one for the option and one for the stray jpg. Suggestions appear for
    // near misses such as "imgae", but not for "newest" or "--bogus".
    const Case cases[] = {
        {{}, both},
        {{"--parent", " \t", "--output", output},
         "请选择父文件夹与输出目录\n请用 --parent DIR 指定父文件夹。\n" + help},
        {{"--parent", parent, "--output", "\u3000"},
         "请选择父文件夹与输出目录\n请用 --output DIR 指定输出目录。\n" + help},
        {{"--parent", parent, "--output", output, "--mode", "newest"},
         "quelvar-cli: --mode：应为 unique_name、latest_vs_history 或 baseline_vs_compare，"
         "而不是“newest”\n" +
             help},
        {{"--parent", parent, "--output", output, "--mode", "latest"},
         "quelvar-cli: --mode：应为 unique_name、latest_vs_history 或 baseline_vs_compare，"
         "而不是“latest”（是否想用 latest_vs_history？）\n" +
             help},
        {{"--parent", parent, "--output", output, "--type", "imgae"},
         "quelvar-cli: --type：应为 all、image、video 或 audio，而不是“imgae”（是否想用 "
         "image？）\n" +
             help},
        {{"--parent", parent, "--output", output, "--exts", "jpg"},
         "quelvar-cli: 无法识别的选项 --exts（是否想用 --ext？）\n"
         "quelvar-cli: 多余的参数：jpg（含空格的值请加引号）\n" +
             help},
        {{"--parent", parent, "--output", output, "--bogus"},
         "quelvar-cli: 无法识别的选项 --bogus\n" + help},
        {{"--parent", parent, "--output", output, "--include_hidden", "--dryrun"},
         "quelvar-cli: 无法识别的选项 --include_hidden（是否想用 --include-hidden？）\n"
         "quelvar-cli: 无法识别的选项 --dryrun（是否想用 --dry-run？）\n" +
             help},
        {{"--parent", parent, "--output", output, "extra"},
         "quelvar-cli: 多余的参数：extra（含空格的值请加引号）\n" + help},
        {{"--parent", "--output", output}, "quelvar-cli: --parent：缺少值 DIR\n" + help},
        {{"--parent", parent, "--output", output, "--baseline"},
         "quelvar-cli: --baseline：缺少值 NAME\n" + help},
        {{"--parent", parent, "--parent=" + parent, "--output", output},
         "quelvar-cli: --parent：只能给出一次\n" + help},
        {{"--parent", parent, "--output", output, "--flat=sure"},
         "quelvar-cli: --flat：这是开关，不带值\n" + help},
        {{"--parent", parent, "--output", output, "--jobs", "0"},
         "quelvar-cli: --jobs：应为 1 到 64 之间的整数，而不是“0”\n" + help},
        {{"--parent", parent, "--output", output, "--jobs=65"},
         "quelvar-cli: --jobs：应为 1 到 64 之间的整数，而不是“65”\n" + help},
        {{"--parent", parent, "--output", output, "--jobs", "many"},
         "quelvar-cli: --jobs：应为 1 到 64 之间的整数，而不是“many”\n" + help},
    };
    for (const Case& c : cases) {
        const ChildResult result = run_cli(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(result.exit_code, 2) << shown;
        EXPECT_EQ(result.out, "") << shown;
        EXPECT_EQ(result.err, c.err) << shown;
    }
    // One check after the loop covers every case, as they all name the same output folder or none.
    EXPECT_FALSE(fs::exists(tree_.path("out")));
}

// The run's messages are the window's; on the command line the choices they speak of are
// options, and a folder that is not there is named with the ones that are.
TEST_F(CliTest, AFailedChoiceOfFoldersNamesTheOptionsAndTheSubfolders) {
    // Present on disk but expected in none of the lists of subfolders; naming it as the latest
    // folder is refused like a name that does not exist.
    tree_.dir("parent/.hidden");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The messages show the parent resolved, so the expected text is built from the canonical path
    // and not from the one given as an argument.
    const std::string parent = testing::text_of(fs::canonical(tree_.path("parent")));
    const std::vector<std::string> run = {"--parent", tree_.text("parent"),
                                          "--output", tree_.text("out"),
                                          "--mode",   "baseline_vs_compare"};
    // Puts the shared arguments in front of a case's own and leaves `run` unchanged. The case with
    // `--latest` is written out in full because it needs another mode.
    const auto with = [&run](std::vector<std::string> more) {
        more.insert(more.begin(), run.begin(), run.end());
        return more;
    };
    // "../parent" leads to a folder that exists, the parent itself, and is still refused: the
    // value has to be the name of a subfolder, not a path that happens to resolve.
    const Case cases[] = {
        {with({"--baseline", "A"}),
         "错误：请在界面中选择基准文件夹与对比文件夹\n"
         "请用 --baseline NAME 与 --compare NAME 给出基准与对比子文件夹的名称。\n" +
             parent + " 中的子文件夹：A、B\n"},
        {with({"--baseline", "C", "--compare", "B"}), "错误：基准文件夹无效\n“C”不是 " + parent +
                                                          " 中的子文件夹（--baseline）。\n" +
                                                          parent + " 中的子文件夹：A、B\n"},
        {with({"--baseline", "A", "--compare", "2024-13"}),
         "错误：对比文件夹无效\n“2024-13”不是 " + parent + " 中的子文件夹（--compare）。\n" +
             parent + " 中的子文件夹：A、B\n"},
        {with({"--baseline", "A", "--compare", "../parent"}),
         "错误：对比文件夹无效\n“../parent”不是 " + parent + " 中的子文件夹（--compare）。\n" +
             parent + " 中的子文件夹：A、B\n"},
        {{"--parent", tree_.text("parent"), "--output", tree_.text("out"), "--mode",
          "latest_vs_history", "--latest", ".hidden"},
         "错误：指定的最新子文件夹无效\n“.hidden”不是 " + parent + " 中的子文件夹（--latest）。\n" +
             parent + " 中的子文件夹：A、B\n"},
        // Other failures are the window's words alone.
        {with({"--baseline", "A", "--compare", "A"}), "错误：基准文件夹与对比文件夹不能相同\n"},
    };
    // These exit with 1, not 2: the command line is well formed, and it is the folders chosen that
    // do not fit.
    for (const Case& c : cases) {
        const ChildResult result = run_cli(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(result.exit_code, 1) << shown;
        EXPECT_EQ(result.err, c.err) << shown;
    }
}

// The full-width comma U+FF0C has to split the list. Left as one extension, "jpg，png" would match
// no file and the counts would be 0 instead of 3.
TEST_F(CliTest, ExtensionsAreSeparatedAsTheWindowSeparatesThem) {
    const ChildResult chinese = run_cli({"--parent", tree_.text("parent"), "--output",
                                         tree_.text("out"), "--ext", "jpg\uFF0Cpng", "--dry-run"});
    ASSERT_EQ(chinese.exit_code, 0) << chinese.err;
    EXPECT_THAT(messages(chinese.out),
                ::testing::Contains("扫描完成：子文件夹 2 个；扫描文件 3；纳入比较 3；候选 3"));

    // A space separates as well. Filtering out every file is not a failure: the exit code stays 0,
    // and the log explains why nothing was found and which extensions were allowed.
    const ChildResult none = run_cli(
        {"--parent", tree_.text("parent"), "--output", tree_.text("out"), "--ext", "mov mp4"});
    ASSERT_EQ(none.exit_code, 0) << none.err;
    EXPECT_THAT(
        messages(none.out),
        ElementsAre("开始处理...", "扫描完成：子文件夹 2 个；扫描文件 0；纳入比较 0；候选 0",
                    "提示：扫描到 3 个文件，全部被文件类型与扩展名筛选排除（允许的扩展名："
                    ".mov、.mp4）",
                    MatchesRegex(R"(完成（[0-9]+\.[0-9]+s）)")));
}

// `text` as a JSON string.
std::string json_string(const std::string& text) {
    // Escapes only the backslash and the quotation mark, enough for the paths used here, Windows
    // separators included. Control characters would pass through unescaped and make the JSON
    // invalid, so `text` must hold none.
    std::string json = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') json += '\\';
        json += c;
    }
    return json + "\"";
}

// The job carries a key the program does not know, which must be ignored and not refused. In the
// second run `--mode` stands before `--job` and still wins, so precedence does not depend on the
// order of the arguments.
TEST_F(CliTest, AJobFileRunsItsOptionsAndTheCommandLineTakesPrecedence) {
    const std::string job = tree_.text("monthly.quelvar-job");
    tree_.file("monthly.quelvar-job",
               "{\n  \"version\": 1,\n  \"parent_dir\": " + json_string(tree_.text("parent")) +
                   ",\n  \"output_dir\": " + json_string(tree_.text("out")) +
                   ",\n  \"compare_mode\": \"latest_vs_history\",\n  \"preserve_structure\": false,"
                   "\n  \"an_option_of_later_versions\": [1]\n}\n");

    // The job as saved: the latest subfolder's new file, flat.
    const ChildResult saved = run_cli({"--job", job});
    ASSERT_EQ(saved.exit_code, 0) << saved.out << saved.err;
    EXPECT_THAT(messages(saved.out), ::testing::Contains("最新子文件夹：B"));
    EXPECT_EQ(testing::read_file(tree_.path("out/c.png")), "c");
    EXPECT_FALSE(fs::exists(tree_.path("out/a.jpg")));
    EXPECT_FALSE(fs::exists(tree_.path("out/B")));

    // Another output folder and mode given on the command line; the rest is the job's.
    const ChildResult given =
        run_cli({"--mode", "unique_name", "--job", job, "--output", tree_.text("out2")});
    ASSERT_EQ(given.exit_code, 0) << given.out << given.err;
    // The three files lie directly in the folder, b.jpg without its A/sub, because the flat layout
    // still comes from the job; only the mode and the output folder were replaced.
    EXPECT_EQ(testing::read_file(tree_.path("out2/a.jpg")), "a");
    EXPECT_EQ(testing::read_file(tree_.path("out2/b.jpg")), "b");
    EXPECT_EQ(testing::read_file(tree_.path("out2/c.png")), "c");
}

TEST_F(CliTest, AJobFileThatHoldsNoJobIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* content;
        const char* says;
    };
    const Case cases[] = {
        {"{\"parent_dir\": \n", "（不是有效的 JSON，第 2 行有误）"},
        {"[]", "（内容应为一个 JSON 对象）"},
        {"{\"dry_run\": \"yes\"}", "（“dry_run”的值应为 true 或 false）"},
        {"{\"compare_mode\": \"newest\"}",
         "（“compare_mode”的值“newest”无效，应为 unique_name、latest_vs_history 或 "
         "baseline_vs_compare）"},
        {"{\"version\": 2}", "（由较新版本的程序保存（version 2）"},
    };
    // The same path is written again for each case, so every run reads just the content of its own
    // case.
    const std::string job = tree_.text("damaged.quelvar-job");
    for (const Case& c : cases) {
        tree_.file("damaged.quelvar-job", c.content);
        // The folders are given, so that nothing but the damage stops the run.
        const ChildResult result = run_cli(
            {"--parent", tree_.text("parent"), "--output", tree_.text("out"), "--job", job});
        EXPECT_EQ(result.exit_code, 2) << c.content;
        EXPECT_EQ(result.out, "") << c.content;
        // A substring is enough because more may follow; the text expected for the newer version,
        // for one, stops before its closing bracket.
        EXPECT_THAT(result.err, HasSubstr("quelvar-cli: 任务文件无法使用：" + job + c.says))
            << c.content;
        EXPECT_FALSE(fs::exists(tree_.path("out"))) << c.content;
    }
    const ChildResult missing = run_cli({"--job", tree_.text("missing.quelvar-job")});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_THAT(missing.err,
                HasSubstr("quelvar-cli: 无法打开文件：" + tree_.text("missing.quelvar-job")));
}

// "March" and "July!" are both five bytes long, so their sizes cannot tell them apart and the
// contents have to be read. The pair named twice.jpg holds equal bytes and is copied from neither
// folder.
TEST_F(CliTest, MatchingByContentCopiesSameNamesThatHoldOtherBytesAndRecordsTheMatch) {
    tree_.file("parent/A/IMG_0001.JPG", "March");
    tree_.file("parent/B/img_0001.jpg", "July!");
    tree_.file("parent/A/twice.jpg", "same");
    tree_.file("parent/B/twice.jpg", "same");
    const ChildResult result =
        run_cli({"--parent", tree_.text("parent"), "--output", tree_.text("out"), "--match",
                 "name+content", "--no-cache"});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_THAT(messages(result.out), ::testing::Contains(HasSubstr("按内容比较：读取 ")));
    EXPECT_EQ(testing::read_file(tree_.path("out/A/IMG_0001.JPG")), "March");
    EXPECT_EQ(testing::read_file(tree_.path("out/B/img_0001.jpg")), "July!");
    EXPECT_FALSE(fs::exists(tree_.path("out/A/twice.jpg")));
    EXPECT_FALSE(fs::exists(tree_.path("out/B/twice.jpg")));

    const std::vector<std::string> runs = entries(tree_.path("out/.inc_state/runs"));
    // One run leaves one state folder; asserting that first keeps `runs[0]` from reading an empty
    // vector.
    ASSERT_EQ(runs.size(), 1U);
    const std::string recorded = testing::read_file(tree_.path("out/.inc_state/runs") /
                                                    testing::path_of(runs[0]) / "options.json");
    EXPECT_THAT(recorded, HasSubstr("\"match\": \"name+content\""));
    EXPECT_THAT(recorded, HasSubstr("\"use_hash_cache\": false"));
}

// With A as the latest, a.jpg is held back because B now has that name too, and sub/b.jpg is
// copied. Had the newer B been chosen, a.jpg and b.jpg would both have stayed out and c.png would
// have been the copy.
TEST_F(CliTest, ANamedLatestFolderIsComparedAgainstTheOthersAndRecorded) {
    // B is the newest by time; A is named.
    tree_.file("parent/B/a.jpg", "in B too");
    const ChildResult result =
        run_cli({"--parent", tree_.text("parent"), "--output", tree_.text("out"), "--mode",
                 "latest_vs_history", "--latest", "A"});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_THAT(messages(result.out), ::testing::Contains("最新子文件夹：A（已指定）"));
    EXPECT_EQ(testing::read_file(tree_.path("out/A/sub/b.jpg")), "b");
    EXPECT_FALSE(fs::exists(tree_.path("out/A/a.jpg")));
    const std::vector<std::string> runs = entries(tree_.path("out/.inc_state/runs"));
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_THAT(testing::read_file(tree_.path("out/.inc_state/runs") / testing::path_of(runs[0]) /
                                   "options.json"),
                HasSubstr("\"latest_folder\": \"A\""));
}

// The space after "--jobs N " matters: it requires the value's name to end there, with no type
// attached to it.
TEST_F(CliTest, HelpExplainsEveryOption) {
    const ChildResult result = run_cli({"--help"});
    EXPECT_EQ(result.exit_code, 0);
    for (const char* text : {"用法",
                             "--job FILE",
                             "--parent",
                             "--output",
                             "--mode",
                             "--type",
                             "--ext",
                             "--flat",
                             "--include-hidden",
                             "--dry-run",
                             "--skip-existing",
                             "--jobs N ",
                             "--baseline",
                             "--compare",
                             "--latest NAME",
                             "--match",
                             "name+content",
                             "--no-cache",
                             "--version",
                             "示例",
                             "latest_vs_history",
                             "130"}) {
        EXPECT_THAT(result.out, HasSubstr(text));
    }
    // Value names only, no types or ranges of the parser's own.
    EXPECT_THAT(result.out, ::testing::Not(HasSubstr("UINT")));
}

// The version is the one CMake's project() gives the build, the same as the packages'; the
// flag wins over any run the rest of the line describes.
TEST_F(CliTest, VersionPrintsTheProgramsVersionAndExitsZero) {
    const ChildResult result =
        run_cli({"--parent", tree_.text("parent"), "--output", tree_.text("out"), "--version"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_THAT(result.out, MatchesRegex(R"(quelvar-cli [0-9]+\.[0-9]+\.[0-9]+\n)"));
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(fs::exists(tree_.path("out")));
}

// Ctrl-C during the copy stops the run the way the window's Stop button does: the staging
// folder is removed and the output folder keeps nothing of the run.
TEST(CliStopTest, InterruptDuringTheCopyStopsAndCleansUp) {
    SKIP_ON_WINDOWS("Ctrl-C reaches a Windows program through a console the test cannot share");
    // Enough files that the copy is certain to be still staging when the signal arrives,
    // even on a busy machine (about a second and a half in the test build).
    TempTree tree;
    // 4000 files of 8 KiB make about 32 MB. They are spread over 20 folders by `i % 20`, and each
    // has a name of its own, so all of them are candidates.
    const std::string block(8192, 'q');
    for (int i = 0; i < 4000; ++i) {
        tree.file("parent/A/d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".bin", block);
    }
    tree.dir("parent/B");

    testing::ChildProcess cli(
        {QUELVAR_CLI, "--parent", tree.text("parent"), "--output", tree.text("out")});
    // Waiting for the first progress line places the signal inside the copy; sent earlier, it
    // might arrive during the scan. The 60 seconds are only an upper limit.
    ASSERT_TRUE(cli.wait_for_output("拷贝进度：1/4000", std::chrono::seconds(60)));
    cli.send_signal(SIGINT);
    const ChildResult result = cli.wait();

    // 130 is the shell convention for a program ended by a signal: 128 plus 2, the number of
    // SIGINT.
    EXPECT_EQ(result.exit_code, 130) << result.out << result.err;
    const std::vector<std::string> shown = messages(result.out);
    // Asserted before `back()` is used, which must not be called on an empty vector.
    ASSERT_GE(shown.size(), 4U);
    EXPECT_THAT(shown, ::testing::Contains("正在停止..."));
    EXPECT_THAT(shown.back(), MatchesRegex(R"(已停止（用时 [0-9]+\.[0-9]+s）)"));
    EXPECT_THAT(result.out, ::testing::Not(HasSubstr("拷贝进度：4000/4000")));
    // Names beginning with a dot are listed too, so an empty result rules out a staging folder and
    // a state folder as well as copies and a manifest.
    EXPECT_TRUE(entries(tree.path("out")).empty());
}

}  // namespace
}  // namespace quelvar

namespace quelvar {
namespace {

// kill -9 (or a power cut) leaves the staging folder of a run behind with its copies; the
// next run into the same output folder clears it away and says so.
TEST(CliStopTest, TheNextRunClearsAwayTheStagingFolderOfAKilledRun) {
    TempTree tree;
    const std::string block(8192, 'q');
    for (int i = 0; i < 4000; ++i) {
        tree.file("parent/A/d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".bin", block);
    }
    tree.dir("parent/B");
    const std::vector<std::string> args = {QUELVAR_CLI, "--parent", tree.text("parent"), "--output",
                                           tree.text("out")};
    // Declared outside the block because the name is needed after the killed process object is
    // gone.
    std::string staging;
    {
        testing::ChildProcess cli(args);
        ASSERT_TRUE(cli.wait_for_output("拷贝进度：1/4000", std::chrono::seconds(60)));
        cli.kill();
        // The process has to be gone before the folder is listed; otherwise its content could
        // still be changing.
        cli.wait();
        const std::vector<std::string> left = entries(tree.path("out"));
        // A killed run leaves its staging folder and nothing else: finished copies do not appear
        // under their final names while the run is still copying.
        ASSERT_EQ(left.size(), 1U);
        staging = left.front();
        ASSERT_TRUE(staging.starts_with(".staging_")) << staging;
    }
    const ChildResult next = testing::run_child(args);
    EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
    EXPECT_THAT(messages(next.out), ::testing::Contains("已清理中断运行留下的暂存目录：" +
                                                        tree.text("out/" + staging)));
    EXPECT_FALSE(fs::exists(tree.path("out/" + staging)));
    // The files were dealt out over 20 folders, so d0 holds 4000 / 20 = 200. The complete count
    // shows that the second run copied everything afresh and was not disturbed by the leftovers.
    EXPECT_EQ(entries(tree.path("out/A/d0")).size(), 200U);
}

}  // namespace
}  // namespace quelvar
