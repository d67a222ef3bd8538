#include "core/record/atomic_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "core/platform/faults.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/platform_skip.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::read_file;
using testing::run_with_file_size_limit;
using testing::TempTree;

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(testing::text_of(entry.path().filename()));
    return names;
}

TEST(AtomicFile, FailuresLeaveTheOldFileAndNoTemporaryFile) {
    TempTree tree;
    const fs::path target = tree.file("f.txt", "old");
    const fs::path source = tree.file("big.bin", std::string(300'000, 'b'));
    const fs::path folder_target = tree.file("taken/inside", "kept");

    // A full disk in the middle of the content (past the first buffer) and at the start
    // (a file size limit stands in for it where there is one).
    for (const std::size_t limit : {std::size_t{100'000}, std::size_t{0}}) {
        if (testing::ON_WINDOWS) break;
        EXPECT_NE(run_with_file_size_limit(limit,
                                           [&] {
                                               write_file_atomically(target,
                                                                     std::string(200'000, 'n'));
                                               return std::string("written");
                                           })
                      .find("File too large"),
                  std::string::npos);
        EXPECT_NE(run_with_file_size_limit(limit,
                                           [&] {
                                               copy_file_atomically(source, target);
                                               return std::string("copied");
                                           })
                      .find("File too large"),
                  std::string::npos);
    }
    // The rename fails when a folder stands at the target's place.
    EXPECT_THROW(write_file_atomically(tree.path("taken"), "x"), fs::filesystem_error);
    // A missing source is reported before anything is created.
    EXPECT_THROW(copy_file_atomically(tree.path("missing"), target), fs::filesystem_error);

    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(read_file(folder_target), "kept");
    EXPECT_EQ(names_in(tree.root()), (std::set<std::string>{"big.bin", "f.txt", "taken"}));
}

TEST(AtomicFile, ATakenTemporaryNameOrAnInterruptedWriteIsTriedAgain) {
    // What the system answers only by chance: another file took the random temporary name,
    // a signal broke a write off. Any other failure is reported, and nothing is left behind.
    using platform::Call;
    struct Case {
        const char* label;
        Call call;
        int n;
        int error;
        bool written;
    };
    const Case cases[] = {
        {"temporary name taken", Call::create_exclusive, 1, EEXIST, true},
        {"write interrupted", Call::write, 1, EINTR, true},
        {"no permission to create", Call::create_exclusive, 1, EACCES, false},
        {"write fails", Call::write, 1, EIO, false},
    };
    TempTree tree;
    const fs::path target = tree.path("f.txt");
    const std::string content(200'000, 'n');
    for (const Case& c : cases) {
        tree.file("f.txt", "old");
        const platform::FaultScope faults;
        platform::fail_nth(c.call, c.n, c.error);
        try {
            write_file_atomically(target, content);
            EXPECT_TRUE(c.written) << c.label << ": no error";
        } catch (const fs::filesystem_error& e) {
            EXPECT_FALSE(c.written) << c.label << ": " << e.what();
            EXPECT_EQ(e.code(), std::error_code(c.error, std::generic_category())) << c.label;
            EXPECT_EQ(e.path1(), target) << c.label;
        }
        EXPECT_TRUE(platform::fault_happened(c.call)) << c.label;
        EXPECT_EQ(read_file(target) == content, c.written) << c.label;
        EXPECT_EQ(names_in(tree.root()), (std::set<std::string>{"f.txt"})) << c.label;
    }
}

TEST(AtomicFile, AMissingFolderIsReportedWithTheTargetPath) {
    TempTree tree;
    const fs::path target = tree.path("no/such/f.txt");
    try {
        write_file_atomically(target, "x");
        FAIL() << "no error";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.path1(), target);
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
}

}  // namespace
}  // namespace quelvar
