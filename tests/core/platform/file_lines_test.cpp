#include "core/platform/file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_tree.hpp"

namespace quelvar {
namespace {

using platform::read_file;
using platform::read_lines;
using testing::TempTree;

// The lines read from a file of `content`, all of them or the first `wanted`.
std::vector<std::string> lines_of(const TempTree& tree, const std::string& content,
                                  std::size_t wanted = 1000) {
    std::vector<std::string> lines;
    EXPECT_TRUE(read_lines(tree.file("f", content), [&](std::string_view line) {
        lines.emplace_back(line);
        return lines.size() < wanted;
    }));
    return lines;
}

TEST(FileLines, LinesAcrossChunksWholeCutOffLastLineLeftOutAndEarlyStop) {
    TempTree tree;
    // Longer than a read of the file: lines begin in one read and end in the next.
    const std::string long_line(150'000, 'x');
    EXPECT_EQ(lines_of(tree, "a\n" + long_line + "\n\nb\n" + long_line + "\nc\n"),
              (std::vector<std::string>{"a", long_line, "", "b", long_line, "c"}));
    EXPECT_EQ(lines_of(tree, "a\nb\ncut"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(lines_of(tree, ""), std::vector<std::string>{});
    EXPECT_EQ(lines_of(tree, "a\nb\nc\n", 2), (std::vector<std::string>{"a", "b"}));

    EXPECT_FALSE(read_lines(tree.path("missing"), [](std::string_view) { return true; }));
    EXPECT_FALSE(read_file(tree.path("missing")).has_value());
    EXPECT_EQ(read_file(tree.file("g", long_line + "\r\n")), long_line + "\r\n");
}

}  // namespace
}  // namespace quelvar
