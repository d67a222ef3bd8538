// What Windows does differently: UTF-16 names, letter case in paths, drive roots, sharing
// modes and long paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/incremental_core.hpp"
#include "core/paths.hpp"
#include "core/platform/faults.hpp"
#include "core/run_layout.hpp"
#include "core/text.hpp"
#include "tests/support/held_file.hpp"
#include "tests/support/platform_skip.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::read_file;
using testing::TempTree;

void write_wide(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    ASSERT_TRUE(out.good()) << testing::text_of(path);
}

TEST(WindowsPaths, NamesOutsideUtf8AreCopiedExactlyAndShownWithReplacements) {
    TempTree tree;
    // U+FF5E sorts before U+1F600 by code point, after it by UTF-16 unit (0xD83D).
    const std::wstring tilde = L"\xFF5E";
    const std::wstring emoji = L"\xD83D\xDE00";
    write_wide(tree.path("p/a/old.txt"), "old");
    write_wide(tree.path("p") / (tilde + L"/t.txt"), "tilde");
    write_wide(tree.path("p") / (emoji + L"/" + emoji + L".txt"), "emoji");
    // Wine cannot store a name with a lone surrogate on its Unix disk; Windows can.
    const bool lone_names = !testing::running_under_wine();
    if (lone_names) write_wide(tree.path("p") / (emoji + L"/lone\xD800.txt"), "lone");

    const auto folders = IncrementalCore::list_subfolders(tree.path("p"), true);
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[1].filename().native(), tilde);
    EXPECT_EQ(folders[2].filename().native(), emoji);

    const Options options{.parent_dir = tree.text("p"), .output_dir = tree.text("out")};
    const DiffResult diff = IncrementalCore::compute_diff(options);
    std::string found;
    for (const Candidate& c : diff.candidates) found += c.source_folder + "/" + c.rel_path + " ";
    ASSERT_EQ(diff.candidates.size(), lone_names ? 4u : 3u) << found;
    const CopyPlan plan = IncrementalCore::build_copy_plan(options, diff);
    const std::vector<std::string> finals = IncrementalCore::execute_plan(plan);
    EXPECT_EQ(read_file(tree.path("out") / (emoji + L"/" + emoji + L".txt")), "emoji");
    if (lone_names) {
        EXPECT_EQ(read_file(tree.path("out") / (emoji + L"/lone\xD800.txt")), "lone");
    }

    const fs::path manifest = tree.path("manifest.csv");
    IncrementalCore::write_manifest_csv(manifest, diff, plan, finals);
    const std::string listed = read_file(manifest);
    EXPECT_NE(listed.find(",\xF0\x9F\x98\x80,\xF0\x9F\x98\x80.txt,"), std::string::npos) << listed;
    // A lone surrogate is replaced as ill-formed UTF-8 is on POSIX, byte by byte.
    if (lone_names) {
        EXPECT_NE(listed.find(",\xF0\x9F\x98\x80,lone\uFFFD\uFFFD\uFFFD.txt,"), std::string::npos)
            << listed;
    }
}

TEST(WindowsPaths, EveryUtf16NameHasATextThatNamesItAgain) {
    const std::wstring names[] = {L"plain.txt",      L"\x7167\x7247.JPG", L"\xD83D\xDE00.png",
                                  L"lone\xD800.txt", L"\xDC00trail",      L"\xD800\xD800"};
    for (const std::wstring& name : names) {
        const std::string text = path_text(fs::path(name));
        EXPECT_EQ(to_path(text).native(), name) << text;
    }
    EXPECT_EQ(path_text(fs::path(L"\x7167\x7247.JPG")), "照片.JPG");
    EXPECT_EQ(path_text(fs::path(L"\xD83D\xDE00")), "\xF0\x9F\x98\x80");
    EXPECT_EQ(path_text(fs::path(L"a\xD800"
                                 L"b")),
              "a\xED\xA0\x80"
              "b");
    EXPECT_EQ(to_valid_utf8(path_text(fs::path(L"a\xD800"
                                               L"b"))),
              "a\uFFFD\uFFFD\uFFFDb");
}

TEST(WindowsPaths, LetterCaseDrivesAndTheHomeFolder) {
    EXPECT_TRUE(same_path("C:\\Data\\Out", "c:\\data\\OUT"));
    EXPECT_TRUE(is_same_or_inside("C:\\DATA\\out\\x", "c:\\data"));
    EXPECT_FALSE(is_same_or_inside("C:\\database", "C:\\data"));
    EXPECT_TRUE(is_same_or_inside("\\\\Server\\Share\\Photos\\2024", "\\\\server\\share\\photos"));
    EXPECT_FALSE(is_same_or_inside("\\\\server\\other\\photos", "\\\\server\\share"));
    EXPECT_EQ(resolve_user_path("C:\\"), fs::path("C:\\"));
    EXPECT_EQ(resolve_user_path("C:/"), fs::path("C:\\"));

    TempTree tree;
    const fs::path home = tree.dir("用户");
    ASSERT_EQ(::_wputenv_s(L"USERPROFILE", home.c_str()), 0);
    EXPECT_EQ(resolve_user_path("~"), home);
    EXPECT_EQ(resolve_user_path("~\\照片"), home / L"照片");
    EXPECT_EQ(resolve_user_path("~/照片"), home / L"照片");
}

TEST(WindowsPaths, ASourceHeldOpenWithoutSharingFailsTheCopyNamingIt) {
    TempTree tree;
    const fs::path source = tree.file("p/a/held.txt", "held");
    tree.file("p/b/other.txt", "other");
    std::optional<testing::HeldFile> held(std::in_place, source);
    const Options options{.parent_dir = tree.text("p"), .output_dir = tree.text("out")};
    const CopyPlan plan =
        IncrementalCore::build_copy_plan(options, IncrementalCore::compute_diff(options));
    try {
        IncrementalCore::execute_plan(plan);
        ADD_FAILURE() << "copied a file held without sharing";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.path1(), source);
        EXPECT_EQ(e.code(), std::errc::permission_denied) << e.what();
    }
    held.reset();
    EXPECT_TRUE(testing::entries(tree.path("out")).empty());
}

// Paths past 400 characters, through folders and to files whose names only the extended form
// reaches. Wine reaches long plain paths as well, but drops trailing dots and spaces as
// Windows does: every step of a run, from the walk to the take-back, must hand the system the
// converted form, while every text the run shows keeps the plain one.
TEST(WindowsPaths, LongPathsAndNamesOnlyTheExtendedFormReachesGoThroughEveryStepOfARun) {
    TempTree tree;
    std::string deep = "a";
    for (const char* end : {"", ".", " ", "..", ". ", ""}) deep += "/" + std::string(70, 'd') + end;
    const std::map<std::string, std::string> files = {
        {deep + "/photo.jpg", "jpg"},       {deep + "/photo.", "dot"}, {deep + "/clip ", "space"},
        {deep + "/aux.jpg", "device name"}, {"b/other.txt", "other"},
    };
    for (const auto& [rel, content] : files) tree.file("p/" + rel, content);
    ASSERT_GT(tree.text("p/" + deep).size(), 400u);
    const Options options{.parent_dir = tree.text("p"), .output_dir = tree.text("out")};
    const auto run = [&](const StopPredicate& should_stop = {}) {
        const DiffResult diff = IncrementalCore::compute_diff(options);
        const CopyPlan plan = IncrementalCore::build_copy_plan(options, diff);
        const std::vector<std::string> finals = IncrementalCore::execute_plan(plan, should_stop);
        const fs::path manifest = tree.path("out") / to_path(manifest_file_name(plan.run_id));
        IncrementalCore::write_manifest_csv(manifest, diff, plan, finals);
        return std::pair(finals, read_file(manifest));
    };
    // What each final path holds, by its path relative to the output folder.
    const std::string out = tree.text("out") + "\\";
    const auto contents = [&](const std::vector<std::string>& finals) {
        std::map<std::string, std::string> found;
        for (const std::string& final : finals) {
            EXPECT_TRUE(final.starts_with(out)) << final;
            std::string rel = final.substr(out.size());
            std::replace(rel.begin(), rel.end(), '\\', '/');
            found[rel] = read_file(final);
        }
        return found;
    };

    const auto [finals, manifest] = run();
    EXPECT_EQ(contents(finals), files);
    for (const auto& [rel, content] : files) {
        std::string native = rel;
        std::replace(native.begin(), native.end(), '/', '\\');
        EXPECT_NE(manifest.find(native), std::string::npos) << rel;
    }
    EXPECT_EQ(manifest.find("\\\\?\\"), std::string::npos) << manifest;
    const std::set<std::string> committed = testing::tree_listing(tree.path("out"));
    EXPECT_TRUE(committed.contains(deep + "/photo."));
    EXPECT_TRUE(committed.contains(deep + "/clip "));
    EXPECT_FALSE(committed.contains(deep + "/photo"));

    {
        // A failed commit takes back the copies it placed in folders that exist.
        const platform::FaultScope faults;
        platform::fail_nth(platform::Call::move_unless_taken, 3, EIO);
        EXPECT_THROW(run(), fs::filesystem_error);
        EXPECT_EQ(testing::tree_listing(tree.path("out")), committed);
    }
    // A stop during the copy clears the staging folder away, long names and all.
    int asked = 0;
    EXPECT_THROW(run([&] { return ++asked > 3; }), CancelledError);
    EXPECT_EQ(testing::tree_listing(tree.path("out")), committed);

    // Every name is taken now: the second copies are numbered beside the first ones.
    const auto [numbered, unused] = run();
    std::multiset<std::string> held;
    for (const auto& [rel, content] : contents(numbered)) {
        EXPECT_FALSE(files.contains(rel)) << rel;
        held.insert(content);
    }
    std::multiset<std::string> expected_held;
    for (const auto& [rel, content] : files) expected_held.insert(content);
    EXPECT_EQ(held, expected_held);
    EXPECT_EQ(testing::tree_listing(tree.path("out")).size(), committed.size() + files.size() + 1);
}

}  // namespace
}  // namespace quelvar
