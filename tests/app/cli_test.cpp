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
    return std::regex_match(std::string(arg), std::regex(pattern));
}

// `text` with the characters that mean something in a regular expression escaped.
std::string literal(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

ChildResult run_cli(std::vector<std::string> args) {
    args.insert(args.begin(), QUELVAR_CLI);
    return testing::run_child(args);
}

// The messages of the "[HH:MM:SS] message" lines on standard output; a line of any other
// form fails the test.
std::vector<std::string> messages(const std::string& out) {
    std::vector<std::string> result;
    std::istringstream lines(out);
    const std::regex form(R"(\[\d\d:\d\d:\d\d\] (.*))");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, form)) << line;
        result.push_back(match.size() > 1 ? match[1].str() : line);
    }
    return result;
}

class CliTest : public ::testing::Test {
protected:
    CliTest() {
        tree_.file("parent/A/a.jpg", "a");
        tree_.file("parent/A/sub/b.jpg", "b");
        tree_.file("parent/B/c.png", "c");
        tree_.set_mtime("parent/A", 1'600'000'000);
        tree_.set_mtime("parent/B", 1'700'000'000);
    }

    std::string out() const { return testing::text_of(fs::canonical(tree_.root()) / "out"); }
    // A path below the output folder as the program shows it (native separators).
    std::string out(std::string_view rel) const {
        return testing::text_of(
            (fs::canonical(tree_.root()) / "out" / testing::path_of(rel)).make_preferred());
    }

    TempTree tree_;
};

TEST_F(CliTest, CopyRunPrintsTheWindowsLogAndExitsZero) {
    const ChildResult result =
        run_cli({"--parent", tree_.text("parent"), "--output", tree_.text("out")});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");  // not a terminal: no progress bar
    const std::string manifest = literal(out("增量清单_")) + R"([0-9]{8}_[0-9]{6}\.csv)";
    EXPECT_THAT(
        messages(result.out),
        ElementsAre("开始处理...", "扫描完成：子文件夹 2 个；扫描文件 3；纳入比较 3；候选 3",
                    "拷贝进度：1/3", "拷贝进度：3/3", MatchesRegex("完成：已生成清单：" + manifest),
                    MatchesRegex("状态已写入：" + literal(out(".inc_state/runs/run_")) +
                                 "[0-9]{8}_[0-9]{6}"),
                    MatchesRegex(R"(完成（[0-9]+\.[0-9]+s）)")));
    EXPECT_EQ(testing::read_file(tree_.path("out/A/sub/b.jpg")), "b");
    EXPECT_EQ(testing::read_file(tree_.path("out/B/c.png")), "c");
}

TEST_F(CliTest, AnyNumberOfJobsGivesTheSameRun) {
    for (const char* jobs : {"1", "16"}) {
        const std::string output = tree_.text(std::string("out") + jobs);
        const ChildResult result =
            run_cli({"--parent", tree_.text("parent"), "--output", output, "--jobs", jobs});
        ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
        EXPECT_THAT(
            messages(result.out),
            ElementsAre("开始处理...", "扫描完成：子文件夹 2 个；扫描文件 3；纳入比较 3；候选 3",
                        "拷贝进度：1/3", "拷贝进度：3/3", HasSubstr("完成：已生成清单："),
                        HasSubstr("状态已写入："), HasSubstr("完成（")))
            << jobs;
        EXPECT_EQ(testing::read_file(tree_.path(std::string("out") + jobs + "/A/sub/b.jpg")), "b");
    }
}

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
    const std::vector<std::string> left = entries(tree_.path("out"));
    ASSERT_EQ(left.size(), 1U);
    EXPECT_THAT(testing::read_file(tree_.path("out") / testing::path_of(left[0])),
                HasSubstr(out("B/c.png") + "\r\n"));
}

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
                    "警告：1 个文件名出现在多个子文件夹中且大小不同，很可能是不同的文件，"
                    "按文件名比较时都不会拷贝，例如：b.jpg",
                    "预览已写出：" + review, MatchesRegex(R"(预览完成（[0-9]+\.[0-9]+s）)")));
    EXPECT_FALSE(fs::exists(tree_.path("out")));
    const std::string csv = testing::read_file(tree_.path("review.csv"));
    EXPECT_TRUE(
        csv.starts_with("\xEF\xBB\xBFsource_folder,rel_path,size,mtime,verdict,reason\r\n"));
    EXPECT_THAT(csv, HasSubstr("\r\nA,a.jpg,1,"));
    EXPECT_THAT(csv, MatchesRegex(R"([^]*\r\nB,sub/b\.jpg,2,\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,skip,)"
                                  R"(文件名也在子文件夹 A 中\r\n[^]*)"));

    // Without --dry-run the run goes on as it would without the review.
    const ChildResult copy = run_cli(
        {"--parent", tree_.text("parent"), "--output", tree_.text("out"), "--explain", review});
    ASSERT_EQ(copy.exit_code, 0) << copy.out << copy.err;
    EXPECT_THAT(messages(copy.out), ::testing::Contains("预览已写出：" + review));
    EXPECT_EQ(testing::read_file(tree_.path("out/A/a.jpg")), "a");
}

TEST_F(CliTest, FailedRunExitsOneWithTheMessage) {
    const ChildResult result =
        run_cli({"--parent", tree_.text("missing"), "--output", tree_.text("out")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(messages(result.out), ElementsAre("开始处理...", "失败：父文件夹不存在或不是目录"));
    EXPECT_THAT(result.err, HasSubstr("父文件夹不存在或不是目录"));
    EXPECT_FALSE(fs::exists(tree_.path("out")));
}

TEST_F(CliTest, UsageErrorsExitTwoWithoutARun) {
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    const std::string parent = tree_.text("parent");
    const std::string output = tree_.text("out");
    const Case cases[] = {
        {{}, "请选择父文件夹与输出目录\n"},
        {{"--parent", " \t", "--output", output}, "请选择父文件夹与输出目录\n"},
        {{"--parent", parent, "--output", "\u3000"}, "请选择父文件夹与输出目录\n"},
        {{"--parent", parent}, "请选择父文件夹与输出目录\n"},
        {{"--parent", parent, "--output", output, "--mode", "newest"}, nullptr},
        {{"--parent", parent, "--output", output, "--type", "doc"}, nullptr},
        {{"--parent", parent, "--output", output, "--bogus"}, nullptr},
        {{"--parent", parent, "--output", output, "extra"}, nullptr},
        {{"--parent", parent, "--output", output, "--jobs", "0"}, nullptr},
        {{"--parent", parent, "--output", output, "--jobs", "65"}, nullptr},
        {{"--parent", parent, "--output", output, "--jobs", "many"}, nullptr},
    };
    for (const Case& c : cases) {
        const ChildResult result = run_cli(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(result.exit_code, 2) << shown;
        EXPECT_EQ(result.out, "") << shown;
        if (c.err != nullptr) {
            EXPECT_EQ(result.err, c.err) << shown;
        } else {
            EXPECT_THAT(result.err, HasSubstr("quelvar-cli --help")) << shown;
        }
    }
    EXPECT_FALSE(fs::exists(tree_.path("out")));
}

TEST_F(CliTest, HelpExplainsEveryOption) {
    const ChildResult result = run_cli({"--help"});
    EXPECT_EQ(result.exit_code, 0);
    for (const char* text : {"用法", "--parent", "--output", "--mode", "--type", "--ext", "--flat",
                             "--include-hidden", "--dry-run", "--jobs", "--baseline", "--compare",
                             "--version", "示例", "latest_vs_history", "130"}) {
        EXPECT_THAT(result.out, HasSubstr(text));
    }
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
    const std::string block(8192, 'q');
    for (int i = 0; i < 4000; ++i) {
        tree.file("parent/A/d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".bin", block);
    }
    tree.dir("parent/B");

    testing::ChildProcess cli(
        {QUELVAR_CLI, "--parent", tree.text("parent"), "--output", tree.text("out")});
    ASSERT_TRUE(cli.wait_for_output("拷贝进度：1/4000", std::chrono::seconds(60)));
    cli.send_signal(SIGINT);
    const ChildResult result = cli.wait();

    EXPECT_EQ(result.exit_code, 130) << result.out << result.err;
    const std::vector<std::string> shown = messages(result.out);
    ASSERT_GE(shown.size(), 4U);
    EXPECT_THAT(shown, ::testing::Contains("正在停止..."));
    EXPECT_THAT(shown.back(), MatchesRegex(R"(已停止（用时 [0-9]+\.[0-9]+s）)"));
    EXPECT_THAT(result.out, ::testing::Not(HasSubstr("拷贝进度：4000/4000")));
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
    std::string staging;
    {
        testing::ChildProcess cli(args);
        ASSERT_TRUE(cli.wait_for_output("拷贝进度：1/4000", std::chrono::seconds(60)));
        cli.kill();
        cli.wait();
        const std::vector<std::string> left = entries(tree.path("out"));
        ASSERT_EQ(left.size(), 1U);
        staging = left.front();
        ASSERT_TRUE(staging.starts_with(".staging_")) << staging;
    }
    const ChildResult next = testing::run_child(args);
    EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
    EXPECT_THAT(messages(next.out), ::testing::Contains("已清理中断运行留下的暂存目录：" +
                                                        tree.text("out/" + staging)));
    EXPECT_FALSE(fs::exists(tree.path("out/" + staging)));
    EXPECT_EQ(entries(tree.path("out/A/d0")).size(), 200U);
}

}  // namespace
}  // namespace quelvar
