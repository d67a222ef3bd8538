/*
 * Checks the cache folder against the live LOCALAPPDATA value, read as wide text so that a
 * non-ASCII profile path compares intact.
 */
#include "core/platform/cache_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace quelvar {
namespace {

TEST(CacheFolderWin32, QuelvarInTheLocalApplicationData) {
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(platform::cache_folder(), fs::path(local) / L"Quelvar");
}

}  // namespace
}  // namespace quelvar
