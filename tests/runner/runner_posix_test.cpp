#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/paths.hpp"
#include "tests/runner/runner_fixture.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using namespace testing;  // the runner fixture and its texts

// A named pipe among the sources is a candidate like any file, but reading it would wait for
// a writer that never comes: the run fails at once, naming it, and leaves nothing behind.
TEST_F(RunnerTest, NamedPipeAmongTheSourcesFailsTheRunAndLeavesNothing) {
    files_in_a(3);
    ASSERT_EQ(::mkfifo(tree_.path("parent/A/pipe.txt").c_str(), 0600), 0);
    const std::vector<UiEvent> events = run(options());
    const std::string pipe = text_of(resolve_path(tree_.path("parent")) / "A" / "pipe.txt");
    EXPECT_EQ(show(events.back()), failed("不是普通文件，无法拷贝：" + pipe));
    EXPECT_THAT(show(events), ::testing::Contains(summary(2, 4, 4)));
    EXPECT_TRUE(entries(output()).empty());
}

}  // namespace
}  // namespace quelvar
