#pragma once
// What the platform under test does differently: cases that rest on POSIX alone (forked
// children, signals, permission bits, tmpfs mounts), facilities a Windows system may lack,
// and the disk's own rules.

#include <gtest/gtest.h>

#include <filesystem>

namespace quelvar::testing {

inline constexpr bool ON_WINDOWS = std::filesystem::path::preferred_separator == L'\\';

/// The step of the file times the platform keeps: 1 ns on POSIX, 100 ns on Windows.
inline constexpr long TIME_STEP_NS = ON_WINDOWS ? 100 : 1;

/// True when the file system holding `folder` takes names that differ only in letter case
/// for one (NTFS and FAT as Windows uses them, APFS as macOS does).
bool names_ignore_case(const std::filesystem::path& folder);

/// True when this Windows program runs under Wine, whose system calls differ from Windows in
/// a few ways the tests must allow for.
bool running_under_wine();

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
