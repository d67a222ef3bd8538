#include "core/content/content_hash.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/platform/file_error.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// What another program or a device yields may never end: such a file is not read, and a
// named pipe without a writer does not hold the run up.
TEST(ContentHashPosix, NamedPipesAndDevicesAreNotRead) {
    testing::TempTree tree;
    ASSERT_EQ(::mkfifo(tree.path("pipe").c_str(), 0600), 0);
    for (const fs::path& path : {tree.path("pipe"), tree.symlink("/dev/zero", "zeros")}) {
        try {
            hash_file(path, {}, {});
            ADD_FAILURE() << path << " was hashed";
        } catch (const FileError& error) {
            EXPECT_EQ(error.operation(), FileOperation::read_not_regular_file) << path;
        }
    }
}

}  // namespace
}  // namespace quelvar
