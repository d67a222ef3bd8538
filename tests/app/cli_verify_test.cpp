// quelvar-cli --verify and --check, run as a process.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::ChildResult;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempTree;

// Takes the arguments by value because the program's path goes in front of them, so callers list
// the options alone.
ChildResult run_cli(std::vector<std::string> args) {
    args.insert(args.begin(), QUELVAR_CLI);
    return testing::run_child(args);
}

TEST(CliVerify, AVerifiedRunsCopiesCheckIntactUntilOneChangesOrGoes) {
    TempTree tree;
    tree.file("parent/A/a.jpg", "a");
    tree.file("parent/A/照片 1.jpg", "b");
    tree.file("parent/B/c.png", "c");
    const std::string out = tree.text("out");

    // Asked before any run has filled the folder, so there is nothing to compare with: exit code
    // 2, distinct from the 1 that damaged copies give below.
    const ChildResult none = run_cli({"--check", out});
    EXPECT_EQ(none.exit_code, 2) << none.out << none.err;
    EXPECT_THAT(none.out, HasSubstr("没有校验文件"));

    const ChildResult run = run_cli({"--parent", tree.text("parent"), "--output", out, "--verify"});
    // Asserted, since the checks below need the three copies this run makes.
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("校验通过：3 个文件"));

    const ChildResult intact = run_cli({"--check", out});
    EXPECT_EQ(intact.exit_code, 0) << intact.out << intact.err;
    EXPECT_THAT(intact.out, HasSubstr("完好 3，已改变 0，缺失 0"));

    // One copy is rewritten and another removed, so of the three only A/a.jpg stays as verified: 1
    // intact, 1 changed, 1 missing.
    tree.file("out/A/照片 1.jpg", "changed");
    fs::remove(tree.path("out/B/c.png"));
    const ChildResult damaged = run_cli({"--check", out, "--jobs", "1"});
    EXPECT_EQ(damaged.exit_code, 1) << damaged.out << damaged.err;
    EXPECT_THAT(damaged.out, HasSubstr("完好 1，已改变 1，缺失 1"));
    EXPECT_THAT(damaged.out, HasSubstr("已改变：A/照片 1.jpg"));
    EXPECT_THAT(damaged.out, HasSubstr("缺失：B/c.png"));
    // Damaged copies are listed by name, while the intact one is only counted.
    EXPECT_THAT(damaged.out, Not(HasSubstr("a.jpg")));
}

}  // namespace
}  // namespace quelvar
