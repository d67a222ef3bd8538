#pragma once
// What the platform under test does differently: cases that rest on POSIX alone (forked
// children, signals, permission bits, tmpfs mounts), facilities a Windows system may lack,
// and the disk's own rules.

#include <gtest/gtest.h>

#include <filesystem>

namespace quelvar::testing {

inline constexpr bool ON_WINDOWS = std::filesystem::path::preferred_separator == L'\\';

/// True where the Core uses Linux's own calls: clones and copies in the kernel, and sources
/// read without moving their access time (tests/CMakeLists.txt tells); false in the portable
/// POSIX build, on macOS and on Windows.
#ifdef QUELVAR_LINUX_CALLS
inline constexpr bool LINUX_CALLS = true;
#else
inline constexpr bool LINUX_CALLS = false;
#endif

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

/// Skips the rest of a test where the Core does without Linux's own calls, saying which one
/// the test needs.
#define SKIP_WITHOUT_LINUX_CALLS(why) \
    if (!::quelvar::testing::LINUX_CALLS) GTEST_SKIP() << (why)

/// Skips the rest of a test where no symbolic link can be made.
#define SKIP_WITHOUT_SYMBOLIC_LINKS() \
    if (!::quelvar::testing::symbolic_links_allowed()) GTEST_SKIP() << "no symbolic links here"
