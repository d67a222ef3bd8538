/*
 * Runs whole copies with verification switched on and checks what they leave behind: the totals
 * reported, the checksum file, a second copy after one failed read-back, and an unchanged output
 * folder after two. Injected faults steer each run: clones are refused so that copies get written
 * and read back, and chosen read-backs fail. A single job keeps the read-backs in plan order,
 * which is what lets a test aim a fault at one file by its call number. The checksum lines are
 * read with the parser that the last test checks by itself.
 */
#include "core/copy/verified_copy.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "core/content/content_hash.hpp"
#include "core/copy/copy_run.hpp"
#include "core/paths.hpp"
#include "core/platform/faults.hpp"
#include "core/record/checksum_file.hpp"
#include "tests/core/copy/staged_copy_fixture.hpp"
#include "tests/support/temp_tree.hpp"

namespace quelvar {
namespace {

using testing::read_file;
using testing::StagedCopy;
using testing::tree_listing;

// Copies that a file system clones are not read back: these tests make every copy a
// written one.
void without_clones() {
    // From the first call on, cloning answers EOPNOTSUPP. The tests here declare a FaultScope
    // before they call this.
    platform::fail_from_nth(platform::Call::clone, 1, EOPNOTSUPP);
}

CopyRunSteps verified_steps(std::vector<std::string>& copied_again) {
    CopyRunSteps steps;
    steps.verify = true;
    steps.jobs = 1;  // the copies are read back in plan order
    // The callback keeps a reference, so the caller's vector must outlive the steps and the run
    // that uses them.
    steps.copied_again = [&copied_again](const std::filesystem::path& source) {
        copied_again.push_back(path_text(source));
    };
    return steps;
}

// The checksum file's lines, read back.
std::vector<ChecksumLine> checksum_lines(const std::filesystem::path& file) {
    std::vector<ChecksumLine> lines;
    std::string text = read_file(file);
    for (std::size_t start = 0; start < text.size();) {
        // Counts on a line feed after the last line too: `end + 1` then lands on text.size() and
        // the loop ends.
        const std::size_t end = text.find('\n', start);
        // A line that does not parse still takes its place as an empty entry, so the count holds
        // and the comparison fails at the right index.
        lines.push_back(parse_checksum_line(std::string_view(text).substr(start, end - start))
                            .value_or(ChecksumLine{}));
        start = end + 1;
    }
    return lines;
}

TEST_F(StagedCopy, AVerifiedRunListsEveryCopyByItsHashBesideItsManifestAndInItsRecord) {
    add("a", "x.txt", "x");
    // An empty file is verified and listed like the others: it adds one to the file count and
    // nothing to the bytes, which come to 1 + 0 + 3145728.
    add("a", "sub/empty.txt", "");
    add("b", "big.bin", std::string(3U << 20, 'b'));
    const platform::FaultScope faults;
    without_clones();
    std::vector<std::string> again;
    CopyRunSteps steps = verified_steps(again);
    std::optional<RunVerification> verified;
    steps.verified = [&verified](const RunVerification& v) { verified = v; };
    const CopiedRun copied = copy_run(plan(), steps);

    EXPECT_TRUE(again.empty());
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->files, 3U);
    EXPECT_EQ(verified->bytes, 1U + (3U << 20));
    EXPECT_EQ(verified->checksum_path, copied.layout.checksum_path);
    const std::vector<ChecksumLine> lines = checksum_lines(copied.layout.checksum_path);
    ASSERT_EQ(lines.size(), 3U);
    const std::vector<std::string> expected = {"a/x.txt", "a/sub/empty.txt", "b/big.bin"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].path, expected[i]);
        // Hashing the final file anew ties the listed hash to what is in the output folder, not
        // just to what the run believed it wrote.
        EXPECT_EQ(lines[i].hash, hash_file(copied.final_paths[i], {}, {})) << expected[i];
    }
}

// A copy that reads back other than its source was given: copied once more and checked again;
// when it differs again, the run fails before its commit, naming the source, and leaves the
// output folder as it found it.
TEST_F(StagedCopy, ACopyThatReadsBackChangedIsCopiedAgainAndTwiceChangedFailsTheRunUntouched) {
    add("a", "x.txt", "x");
    add("a", "y.txt", "y");
    tree.file("out/keep.txt", "kept");
    const std::set<std::string> before = tree_listing(tree.path("out"));
    {
        const platform::FaultScope faults;
        without_clones();
        // Read-back 1 is x.txt and read-back 2 is y.txt. Only that one call fails, so read-back 3,
        // of the repeated y.txt, succeeds and the run commits.
        platform::fail_nth(platform::Call::read_back, 2, EIO);
        std::vector<std::string> again;
        const CopiedRun copied = copy_run(plan(), verified_steps(again));
        EXPECT_EQ(again, std::vector<std::string>{tree.text("src/a/y.txt")});
        EXPECT_EQ(read_file(copied.final_paths[1]), "y");
        EXPECT_EQ(checksum_lines(copied.layout.checksum_path).at(1).hash, hash_bytes("y"));
        // Clears the committed run so that the second half starts from the same lone keep.txt that
        // `before` lists.
        std::filesystem::remove_all(tree.path("out"));
    }
    tree.file("out/keep.txt", "kept");
    const platform::FaultScope faults;
    without_clones();
    // Now read-back 2 and the ones after it fail, so the repeated copy of y.txt fails as well,
    // while x.txt still passes.
    platform::fail_from_nth(platform::Call::read_back, 2, EIO);
    std::vector<std::string> again;
    try {
        copy_run(plan(), verified_steps(again));
        ADD_FAILURE() << "a copy that read back changed twice was committed";
    } catch (const CopyMismatchError& error) {
        EXPECT_EQ(path_text(error.source()), tree.text("src/a/y.txt"));
        // The error names the destination relative to the output folder, a/y.txt, while the source
        // is given in full.
        EXPECT_EQ(path_text(error.destination()), path_text(to_path("a") / "y.txt"));
    }
    // One entry: the source is announced for its second copy, and the second mismatch brings no
    // third.
    EXPECT_EQ(again.size(), 1U);
    expect_nothing_of_the_run(before);
}

TEST(ChecksumLine, WritesNamesALineCarriesPlainEscapesTheOthersAndReadsBothBack) {
    const ContentHash hash = hash_bytes("content");
    struct Case {
        std::string path;
        std::string line;  // after the hash's 32 digits
        bool escaped;
    };
    const std::vector<Case> cases = {
        {"a/b.txt", "  a/b.txt\n", false},
        {"照片 2024/海边 1.jpg", "  照片 2024/海边 1.jpg\n", false},
        {"back\\slash", "  back\\slash\n", false},
        {"new\nline", "  new\\nline\n", true},
        {"both\\and\nline\r", "  both\\\\and\\nline\\r\n", true},
    };
    for (const Case& c : cases) {
        const std::string line = checksum_line(hash, c.path);
        // The leading backslash marks a line as escaped. A backslash in a name does not call for
        // that alone (third row), but once a line feed does, the name's backslashes are doubled
        // too (last row).
        EXPECT_EQ(line, (c.escaped ? "\\" : "") + hash.hex() + c.line) << c.path;
        const std::optional<ChecksumLine> read =
            parse_checksum_line(std::string_view(line).substr(0, line.size() - 1));
        ASSERT_TRUE(read) << c.path;
        EXPECT_EQ(read->path, c.path);
        EXPECT_EQ(read->hash, hash);
    }
    // In order: nothing at all, a hash too short, one space where two belong, no name, an unknown
    // escape in an escaped line, and 32 characters that are no hex digits.
    for (const std::string& bad : std::vector<std::string>{
             "", "abc  x", hash.hex() + " x", hash.hex() + "  ",
             "\\" + hash.hex() + "  bad\\escape", std::string(32, 'g') + "  x"}) {
        EXPECT_FALSE(parse_checksum_line(bad)) << bad;
    }
}

}  // namespace
}  // namespace quelvar
