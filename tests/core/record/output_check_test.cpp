/*
 * Writes checksum files into a temporary output folder and holds the report of check_output
 * against the copies lying there. The first test checks one tree twice: once with a changed and a
 * missing copy, then again after both have been put right. The second test covers folders that
 * give nothing to check.
 */
#include "core/record/output_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/record/checksum_file.hpp"
#include "tests/support/temp_tree.hpp"

namespace quelvar {
namespace {

using testing::TempTree;

TEST(OutputCheck, CountsEachRunsIntactChangedAndMissingCopiesAndNamesTheBadOnes) {
    TempTree tree;
    tree.file("out/a/x.txt", "x");
    tree.file("out/a/y 照片.txt", "changed");
    tree.file("out/b.txt", "b");
    write_checksum_file(tree.path("out/增量清单_20240101_000000.xxh128"),
                        {{hash_bytes("x"), "a/x.txt"},
                         {hash_bytes("y"), "a/y 照片.txt"},
                         {hash_bytes("z"), "a/gone.txt"}},
                        "");
    write_checksum_file(tree.path("out/增量清单_20240202_000000.xxh128"),
                        {{hash_bytes("b"), "b.txt"}}, "");
    // A run still copying (or dead, to be taken back) is not checked.
    write_checksum_file(tree.path("out/增量清单_20240303_000000.xxh128"),
                        {{hash_bytes("q"), "q.txt"}}, "");
    // Its id equals that of the third checksum file, and this pairing keeps q.txt out of the
    // counts below.
    tree.dir("out/.staging_20240303_000000");

    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t read = 0;
    CheckSteps steps;
    steps.starts = [&](std::uint64_t f, std::uint64_t b) {
        files = f;
        bytes = b;
    };
    steps.jobs = 1;  // one thread tells the bytes
    steps.on_bytes = [&read](std::uint64_t b) { read += b; };
    const OutputCheck check = check_output(tree.path("out"), steps);

    EXPECT_EQ(files, 4U);
    // Sizes are those on disk: "x" is 1, "changed" 7 and "b" 1. The missing copy is one of the 4
    // files but adds no bytes.
    EXPECT_EQ(bytes, 1U + 7U + 1U);
    EXPECT_EQ(read, bytes);
    ASSERT_EQ(check.runs.size(), 2U);
    const RunCheck& first = check.runs[0];
    EXPECT_EQ(first.run_id, "20240101_000000");
    EXPECT_EQ(first.intact, 1U);
    EXPECT_EQ(first.changed, 1U);
    EXPECT_EQ(first.missing, 1U);
    ASSERT_EQ(first.bad.size(), 2U);
    EXPECT_EQ(first.bad[0].path, "a/y 照片.txt");
    EXPECT_EQ(first.bad[0].state, CopyState::changed);
    EXPECT_EQ(first.bad[1].path, "a/gone.txt");
    EXPECT_EQ(first.bad[1].state, CopyState::missing);
    EXPECT_TRUE(check.runs[1].all_intact());
    EXPECT_FALSE(check.all_intact());

    // One byte each, the very contents whose hashes the first checksum file lists.
    tree.file("out/a/y 照片.txt", "y");
    tree.file("out/a/gone.txt", "z");
    EXPECT_TRUE(check_output(tree.path("out"), {}).all_intact());
}

TEST(OutputCheck, AFolderWithoutChecksumFilesHasNoRunToCheck) {
    TempTree tree;
    tree.file("out/增量清单_20240101_000000.csv", "");
    EXPECT_TRUE(check_output(tree.path("out"), {}).runs.empty());
    // With no run to check the answer is false, so an empty result cannot pass for a good one.
    EXPECT_FALSE(check_output(tree.path("out"), {}).all_intact());
    EXPECT_TRUE(check_output(tree.path("missing"), {}).runs.empty());
}

}  // namespace
}  // namespace quelvar
