#pragma once
// Cases that rest on POSIX alone (forked children, signals, permission bits, tmpfs mounts)
// or on a facility a Windows system may lack.

#include <gtest/gtest.h>

#include <filesystem>

namespace quelvar::testing {

inline constexpr bool ON_WINDOWS = std::filesystem::path::preferred_separator == L'\\';

/// True when this process may create symbolic links (Windows allows it only to
/// administrators or in developer mode, and Wine not at all).
bool symbolic_links_allowed();

}  // namespace quelvar::testing

/// Skips the rest of a test on Windows, saying why.
#define SKIP_ON_WINDOWS(why) \
    if (::quelvar::testing::ON_WINDOWS) GTEST_SKIP() << (why)

/// Skips the rest of a test where no symbolic link can be made.
#define SKIP_WITHOUT_SYMBOLIC_LINKS() \
    if (!::quelvar::testing::symbolic_links_allowed()) GTEST_SKIP() << "no symbolic links here"
