// The checksum file as the standard tool checks it: Debian's xxh128sum, when it is installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/copy/copy_run.hpp"
#include "core/platform/faults.hpp"
#include "core/record/checksum_file.hpp"
#include "tests/core/copy/staged_copy_fixture.hpp"
#include "tests/support/temp_tree.hpp"

namespace quelvar {
namespace {

using testing::read_file;
using testing::StagedCopy;

bool has_xxh128sum() {
    return std::system("command -v xxh128sum >/dev/null 2>&1") == 0;
}

// `xxh128sum -c` of `list`, run in `folder`: true when every line checks.
bool checks_clean(const std::filesystem::path& folder, const std::filesystem::path& list) {
    const std::string command = "cd '" + folder.string() + "' && xxh128sum -c --strict '" +
                                list.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

TEST_F(StagedCopy, TheChecksumFileChecksCleanWithXxh128sumInTheOutputFolder) {
    if (!has_xxh128sum()) GTEST_SKIP() << "xxh128sum is not installed";
    add("a", "plain.txt", "1");
    add("a", "with space 中文 照片.jpg", "2");
    add("a", "back\\slash.txt", "3");
    add("b", "new\nline.txt", "4");
    const platform::FaultScope faults;
    platform::fail_from_nth(platform::Call::clone, 1, EOPNOTSUPP);
    CopyRunSteps steps;
    steps.verify = true;
    const CopiedRun copied = copy_run(plan(), steps);
    const std::filesystem::path out = copied.layout.output_dir;

    // Older versions of the tool (Debian's 0.8.1) read no escaped line, so a name with a line
    // feed cannot be checked by them at all; newer ones read the escapes GNU's tools write.
    tree.file("probe/new\nline", "4");
    tree.file("probe/list", checksum_line(hash_bytes("4"), "new\nline"));
    const bool reads_escapes = checks_clean(tree.path("probe"), tree.path("probe/list"));

    std::string lines = read_file(copied.layout.checksum_path);
    EXPECT_NE(lines.find("  b/new\\nline.txt\n"), std::string::npos) << lines;
    if (!reads_escapes) {
        std::string plain;
        for (std::size_t start = 0; start < lines.size();) {
            const std::size_t end = lines.find('\n', start) + 1;
            if (lines[start] != '\\') plain += lines.substr(start, end - start);
            start = end;
        }
        EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 3);
        tree.file("plain.xxh128", plain);
        EXPECT_TRUE(checks_clean(out, tree.path("plain.xxh128")));
    } else {
        EXPECT_TRUE(checks_clean(out, copied.layout.checksum_path));
    }
    // A changed copy is what the tool finds.
    tree.file("out/a/plain.txt", "changed");
    EXPECT_FALSE(checks_clean(out, copied.layout.checksum_path));
}

}  // namespace
}  // namespace quelvar
