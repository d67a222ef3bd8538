#include "core/content/content_hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>

#include "core/platform/file_error.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/platform_skip.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::TempTree;

constexpr std::size_t MIB = std::size_t{1} << 20;

// Bytes that repeat only after 251, so that a block read twice or out of order changes them.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + 7) % 251);
    return bytes;
}

// The hash a file must have, as xxh128sum prints it: the empty file, a few bytes, a whole
// block, one byte past it, and several blocks and a part.
struct Known {
    const char* name;
    std::size_t size;  // of pattern(), or the word itself when 0 and `word` is set
    const char* word;
    const char* hex;
};
constexpr Known KNOWN[] = {
    {"empty", 0, "", "99aa06d3014798d86001c324468d497f"},
    {"word", 0, "Quelvar", "5053cdd0609cdcc8cf856d6abe7d40fd"},
    {"block", MIB, nullptr, "0134f3832dac680a95085e99fb411cbe"},
    {"block_and_one", MIB + 1, nullptr, "c1bd461e3f36e68a984c81cf9b480bec"},
    {"blocks", 3 * MIB + 17, nullptr, "213d713f8b290d845384e0bd85749ef1"},
};

std::string content_of(const Known& known) {
    return known.word != nullptr ? std::string(known.word) : pattern(known.size);
}

TEST(ContentHash, FilesHashAsXxh128sumPrintsThemInBlocksOrPiecesAlike) {
    TempTree tree;
    const fs::path tool = "/usr/bin/xxh128sum";
    const bool have_tool = !testing::ON_WINDOWS && fs::exists(tool);
    for (const Known& known : KNOWN) {
        const std::string content = content_of(known);
        const fs::path file = tree.file(known.name, content);
        std::uint64_t told = 0;
        const ContentHash hash = hash_file(file, {}, [&](std::uint64_t bytes) { told += bytes; });
        EXPECT_EQ(hash.hex(), known.hex) << known.name;
        EXPECT_EQ(told, content.size()) << known.name;
        EXPECT_EQ(hash_bytes(content), hash) << known.name;

        ContentHasher pieces;
        for (std::size_t at = 0; at < content.size(); at += 100'003)
            pieces.update(std::string_view(content).substr(at, 100'003));
        EXPECT_EQ(pieces.finish(), hash) << known.name;

        if (have_tool) {
            const auto printed = testing::run_child({tool.string(), file.string()});
            EXPECT_EQ(printed.out.substr(0, 32), known.hex) << known.name;
        }
    }
    std::unordered_set<ContentHash> distinct;
    for (const Known& known : KNOWN) distinct.insert(hash_bytes(content_of(known)));
    EXPECT_EQ(distinct.size(), std::size(KNOWN));
}

TEST(ContentHash, StopIsAskedWithinALargeFile) {
    TempTree tree;
    const fs::path file = tree.file("large", std::string(70 * MIB, 'x'));
    int asked = 0;
    std::uint64_t told = 0;
    EXPECT_THROW(
        hash_file(
            file, [&] { return ++asked == 2; }, [&](std::uint64_t bytes) { told += bytes; }),
        CancelledError);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(told, 64 * MIB);  // asked after each 32 MiB
}

TEST(ContentHash, FilesThatCannotBeReadAreFileErrors) {
    TempTree tree;
    const auto operation_of = [](const fs::path& path) {
        try {
            hash_file(path, {}, {});
        } catch (const FileError& error) {
            return error.operation();
        }
        ADD_FAILURE() << path << " was hashed";
        return FileOperation::read_file;
    };
    EXPECT_EQ(operation_of(tree.path("missing")), FileOperation::open_file);
    // Windows opens no folder as a file; elsewhere the open file tells what it is.
    EXPECT_EQ(operation_of(tree.dir("folder")), testing::ON_WINDOWS
                                                    ? FileOperation::open_file
                                                    : FileOperation::read_not_regular_file);
}

}  // namespace
}  // namespace quelvar
