// The one form every Win32 call of the Core is handed, and the form the shell is handed.

#include "core/platform/win32_extended_path.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using platform::extended_path;
using platform::shell_path;

struct Case {
    const wchar_t* given;
    const wchar_t* expected;
};

// `text` with "%" replaced by `drive` and "*" by `folder`.
std::wstring filled(std::wstring text, const std::wstring& drive, const std::wstring& folder) {
    for (std::size_t at = 0; (at = text.find_first_of(L"%*", at)) != std::wstring::npos;) {
        const std::wstring& by = text[at] == L'%' ? drive : folder;
        text.replace(at, 1, by);
        at += by.size();
    }
    return text;
}

// Runs in a folder of its own, the process's current folder given back afterwards.
class ExtendedPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t before[MAX_PATH];
        ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, before), 0u);
        before_ = before;
        ASSERT_TRUE(::SetCurrentDirectoryW(tree_.root().c_str()));
        wchar_t current[MAX_PATH];
        ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, current), 0u);
        current_ = current;
    }
    void TearDown() override { ::SetCurrentDirectoryW(before_.c_str()); }

    testing::TempTree tree_;
    std::wstring before_;
    std::wstring current_;  // a plain absolute path on a drive, without a trailing separator
};

TEST_F(ExtendedPathTest, EveryKindOfPathTakesTheOneForm) {
    const Case cases[] = {
        // Drive paths: the prefix, separators made "\", letters and names kept.
        {LR"(C:\a\b)", LR"(\\?\C:\a\b)"},
        {LR"(c:/Photos/2024/img.JPG)", LR"(\\?\c:\Photos\2024\img.JPG)"},
        {LR"(C:\照片\旅行/北京)", LR"(\\?\C:\照片\旅行\北京)"},
        // Repeated and trailing separators, "." and "..".
        {LR"(C:\a\\b\\\c\)", LR"(\\?\C:\a\b\c)"},
        {LR"(C:\a/b\c/)", LR"(\\?\C:\a\b\c)"},
        {LR"(C:\a\.\b\..\c\.)", LR"(\\?\C:\a\c)"},
        {LR"(C:\a\b\..\..\..\x)", LR"(\\?\C:\x)"},
        // Drive roots keep their separator: without it the form names the volume.
        {LR"(C:\)", LR"(\\?\C:\)"},
        {LR"(C:/)", LR"(\\?\C:\)"},
        {LR"(C:\..)", LR"(\\?\C:\)"},
        {LR"(C:\a\..)", LR"(\\?\C:\)"},
        // Shares: ".." stops at the share.
        {LR"(\\server\share\x)", LR"(\\?\UNC\server\share\x)"},
        {LR"(//server/share/x/../y/)", LR"(\\?\UNC\server\share\y)"},
        {LR"(\\server\share)", LR"(\\?\UNC\server\share\)"},
        {LR"(\\server\share\..\..)", LR"(\\?\UNC\server\share\)"},
        // Already extended: exactly as given, even what the system would otherwise rewrite.
        {LR"(\\?\C:\a\..\b.)", LR"(\\?\C:\a\..\b.)"},
        {LR"(\\?\UNC\server\share\x)", LR"(\\?\UNC\server\share\x)"},
        {LR"(\\?\Volume{01234567-89ab-cdef-0123-456789abcdef}\x)",
         LR"(\\?\Volume{01234567-89ab-cdef-0123-456789abcdef}\x)"},
        // The device namespace's other spellings are normalised into the one form.
        {LR"(//?/C:/a/./b)", LR"(\\?\C:\a\b)"},
        {LR"(\\.\C:\a\..\b)", LR"(\\?\C:\b)"},
        {LR"(\\.\UNC\server\share\x\..)", LR"(\\?\UNC\server\share\)"},
        // Names the plain form cannot reach stay exactly as they are.
        {LR"(C:\photos\2024.\trip )", LR"(\\?\C:\photos\2024.\trip )"},
        {LR"(C:\photos\a. . \b..)", LR"(\\?\C:\photos\a. . \b..)"},
        {LR"(C:\photos\...\x)", LR"(\\?\C:\photos\...\x)"},
        {LR"(C:\photos\aux.jpg)", LR"(\\?\C:\photos\aux.jpg)"},
        // Relative to the current folder, to the current drive's root or to a drive's own
        // current folder; a drive with none has its root.
        {LR"(a\b)", LR"(*\a\b)"},
        {LR"(.\a\..\b.\)", LR"(*\b.)"},
        {LR"(.)", LR"(*)"},
        {LR"(sub\..\..\)", LR"(*\..)"},
        {LR"(\x\y)", LR"(\\?\%:\x\y)"},
        {LR"(/x/../y)", LR"(\\?\%:\y)"},
        {LR"(%:x)", LR"(*\x)"},
        {LR"(%:)", LR"(*)"},
        {LR"(Q:x\y)", LR"(\\?\Q:\x\y)"},
    };
    const std::wstring drive = current_.substr(0, 1);
    // "*\.." stands for the folder above the current one.
    const std::wstring parent = LR"(\\?\)" + fs::path(current_).parent_path().native();
    for (const Case& c : cases) {
        const std::wstring given = filled(c.given, drive, L"");
        std::wstring expected = filled(c.expected, drive, LR"(\\?\)" + current_);
        if (expected.ends_with(L"\\..")) expected = parent;
        EXPECT_EQ(extended_path(fs::path(given)), expected) << testing::text_of(fs::path(given));
    }
}

TEST(ShellPathTest, ThePlainFormWhereItReachesTheEntryElseTheExtendedOne) {
    const std::wstring long_name(250, L'x');
    const Case cases[] = {
        {LR"(C:\out\照片)", LR"(C:\out\照片)"},
        {LR"(c:/out/./a/)", LR"(c:\out\a)"},
        {LR"(C:\)", LR"(C:\)"},
        {LR"(\\server\share\out)", LR"(\\server\share\out)"},
        {LR"(\\?\C:\out)", LR"(C:\out)"},
        {LR"(C:\out\com10\nul2\lpt)", LR"(C:\out\com10\nul2\lpt)"},
        // Only the extended form reaches these.
        {LR"(C:\out\2024.)", LR"(\\?\C:\out\2024.)"},
        {LR"(C:\out\a \b)", LR"(\\?\C:\out\a \b)"},
        {LR"(C:\out\aux.txt)", LR"(\\?\C:\out\aux.txt)"},
        {LR"(C:\out\Con)", LR"(\\?\C:\out\Con)"},
        {LR"(C:\out\LPT3.log\x)", LR"(\\?\C:\out\LPT3.log\x)"},
        {LR"(\\server\share\x.)", LR"(\\?\UNC\server\share\x.)"},
        {LR"(\\?\Volume{01234567-89ab-cdef-0123-456789abcdef}\x)",
         LR"(\\?\Volume{01234567-89ab-cdef-0123-456789abcdef}\x)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell_path(fs::path(c.given)), c.expected) << testing::text_of(fs::path(c.given));
    }
    // 259 characters is the longest plain path; one more takes the extended form.
    const std::wstring longest = LR"(C:\abcd\)" + long_name + L"z";
    ASSERT_EQ(longest.size(), 259u);
    EXPECT_EQ(shell_path(longest), longest);
    EXPECT_EQ(shell_path(longest + L"z"), LR"(\\?\)" + longest + L"z");
}

}  // namespace
}  // namespace quelvar
