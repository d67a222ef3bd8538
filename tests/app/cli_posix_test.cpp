// The command line under POSIX limits of its own.

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/child_process.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/temp_tree.hpp"

namespace quelvar {
namespace {

TEST(CliPosixTest, ManyJobsUnderALowDescriptorLimitCopyEveryFile) {
    // As `ulimit -n 64` sets it: the hard limit too, so that the program cannot raise it.
    testing::TempTree tree;
    for (int i = 0; i < 300; ++i) {
        tree.file("parent/A/f" + std::to_string(i) + ".bin", std::string(20'000, 'x'));
    }
    tree.dir("parent/B");
    const std::string result = testing::run_in_child(
        [] {
            const rlimit limit{64, 64};
            return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
        },
        [&] {
            const testing::ChildResult run =
                testing::run_child({QUELVAR_CLI, "--parent", tree.text("parent"), "--output",
                                    tree.text("out"), "--jobs", "64"});
            return std::to_string(run.exit_code) + run.err;
        });
    EXPECT_EQ(result, "0");
    EXPECT_EQ(testing::entries(tree.path("out/A")).size(), 300u);
}

}  // namespace
}  // namespace quelvar
