/*
 * Checks how the folders directly below a parent are listed and how the latest of several is
 * picked. The listing tests compare folder names in order, so a wrong sort fails as surely as a
 * missing entry. The picking test sets modification times before each call, since the choice rests
 * on time first and on name and list position only for ties.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/incremental_core.hpp"
#include "core/paths.hpp"
#include "tests/support/platform_skip.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::TempTree;

// Keeps the order given and drops the parent path, which differs with each temporary tree.
std::vector<std::string> names(const std::vector<fs::path>& folders) {
    std::vector<std::string> out;
    for (const auto& folder : folders) out.push_back(folder.filename().string());
    return out;
}

TEST(ListSubfoldersTest, SortsByLowerCasedNameInCodePointOrder) {
    TempTree tree;
    for (const char* name : {"b", "A", "10", "9", "_x", "照片", "Zed"}) tree.dir(name);
    // A plain file, which must not show up among the folders.
    tree.file("z.txt");
    const auto folders = IncrementalCore::list_subfolders(tree.root(), true);
    // Text order puts "10" before "9". The underscore sorts after "Z" but before "a", so _x comes
    // ahead of A only because names are compared in lower case.
    EXPECT_EQ(names(folders), (std::vector<std::string>{"10", "9", "_x", "A", "b", "Zed", "照片"}));
    // The paths returned are the parent joined with the name, not bare names.
    EXPECT_EQ(folders.front(), tree.root() / "10");
}

// Both names have the sort key "data", so the sort must be stable.
TEST(ListSubfoldersTest, NamesDifferingOnlyInCaseKeepListingOrder) {
    TempTree tree;
    tree.dir("Data");
    tree.dir("data");
    std::vector<std::string> listing;
    // The expected order is read from the disk because directory_iterator promises none.
    for (const auto& entry : fs::directory_iterator(tree.root())) {
        listing.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names(IncrementalCore::list_subfolders(tree.root(), true)), listing);
}

TEST(ListSubfoldersTest, LinksToFoldersCountButOtherLinksDoNot) {
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    TempTree tree;
    tree.dir("parent/real");
    tree.dir("elsewhere");
    tree.file("parent/file.txt");
    // Listed under the link's own name, not that of its target.
    tree.symlink(tree.text("elsewhere"), "parent/linked");
    tree.symlink(tree.text("parent/file.txt"), "parent/filelink");
    tree.symlink(tree.text("missing"), "parent/broken");
    EXPECT_EQ(names(IncrementalCore::list_subfolders(tree.path("parent"), true)),
              (std::vector<std::string>{"linked", "real"}));
}

TEST(ListSubfoldersTest, ExcludedPathsAndHiddenNames) {
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    TempTree tree;
    tree.dir("parent/keep");
    tree.dir("parent/out");
    tree.dir("parent/.git");
    // Excluding a folder must also drop a link that resolves to it, which is why the first call
    // below returns keep alone.
    tree.symlink(tree.text("parent/out"), "parent/via-link");
    const fs::path parent = tree.path("parent");
    EXPECT_EQ(names(IncrementalCore::list_subfolders(parent, true,
                                                     {resolve_path(tree.path("parent/out"))})),
              (std::vector<std::string>{"keep"}));
    // With the flag off and nothing excluded, the hidden folder and the link come back.
    EXPECT_EQ(names(IncrementalCore::list_subfolders(parent, false)),
              (std::vector<std::string>{".git", "keep", "out", "via-link"}));
}

// A missing parent and a parent that is a file both throw, so neither can pass for a parent
// without subfolders.
TEST(ListSubfoldersTest, ParentThatCannotBeListedRaisesThePlatformError) {
    TempTree tree;
    tree.file("plain.txt");
    EXPECT_THROW(IncrementalCore::list_subfolders(tree.path("missing"), true),
                 fs::filesystem_error);
    EXPECT_THROW(IncrementalCore::list_subfolders(tree.path("plain.txt"), true),
                 fs::filesystem_error);
}

TEST(ChooseLatestFolderTest, NewestTimeThenGreaterNameThenFirst) {
    TempTree tree;
    tree.dir("A");
    tree.dir("b");
    tree.dir("c");
    EXPECT_EQ(IncrementalCore::choose_latest_folder({}), std::nullopt);

    // A and b tie at 1000 and the greater name, b, wins. c is a single nanosecond earlier and
    // loses, which shows that times are not rounded to seconds.
    tree.set_mtime("A", 1000);
    tree.set_mtime("b", 1000);
    tree.set_mtime("c", 999, 999'999'999);
    EXPECT_EQ(
        IncrementalCore::choose_latest_folder({tree.path("A"), tree.path("b"), tree.path("c")}),
        tree.path("b"));
    tree.set_mtime("c", 1000, 1);  // a nanosecond later wins
    EXPECT_EQ(
        IncrementalCore::choose_latest_folder({tree.path("A"), tree.path("b"), tree.path("c")}),
        tree.path("c"));
    // Equal keys: the first in the list wins.
    EXPECT_EQ(IncrementalCore::choose_latest_folder({tree.path("A"), tree.path("A")}),
              tree.path("A"));
    // A folder whose time cannot be read counts as time 0 and loses to any later one.
    tree.set_mtime("A", 1);
    // The missing folder is first in the list and has the greater name, so only its time of 0
    // against 1 makes it lose.
    EXPECT_EQ(IncrementalCore::choose_latest_folder({tree.path("zz-missing"), tree.path("A")}),
              tree.path("A"));
}

}  // namespace
}  // namespace quelvar
