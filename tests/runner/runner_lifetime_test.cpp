#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/child_process.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// A program may destroy its Runner and end while a run is copying: the worker must neither
// keep the process alive nor bring it down (no terminate, no use of freed memory, no
// sanitizer report at exit). The run is simply abandoned where it was.
TEST(RunnerLifetimeTest, ProcessEndsCleanlyWhileARunIsCopying) {
    testing::TempTree tree;
    for (int i = 0; i < 200; ++i) tree.file("parent/A/f" + std::to_string(i) + ".txt", "x");
    tree.dir("parent/B");

    const testing::ChildResult result =
        testing::run_child({RUNNER_EXIT_PROBE, tree.text("parent"), tree.text("out")});

    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.term_signal, 0);
    EXPECT_EQ(result.err, "");
    // The staging folder that the abandoned run was filling shows that it ended mid-copy.
    bool staging_left = false;
    for (const auto& entry : fs::directory_iterator(tree.path("out"))) {
        staging_left = staging_left || entry.path().filename().string().starts_with(".staging_");
    }
    EXPECT_TRUE(staging_left);
}

}  // namespace
}  // namespace quelvar
