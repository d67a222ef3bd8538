#include "core/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/forked_child.hpp"
#include "tests/support/platform_skip.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::TempTree;

// p/A (with a file), p/B, p/sub/deep, and links of every kind between them.
fs::path linked_tree(const TempTree& tree) {
    const fs::path root = fs::canonical(tree.root());
    tree.file("p/A/file");
    tree.dir("p/B");
    tree.dir("p/sub/deep");
    tree.symlink(testing::text_of(root / "p/A"), "p/L");  // absolute target
    tree.symlink("A", "p/R");                             // relative to the folder holding it
    tree.symlink("sub/deep", "p/D");
    tree.symlink("../p", "q/pl");
    tree.symlink("chain2", "chain1");
    tree.symlink("p/L", "chain2");
    tree.symlink("loop2", "loop1");
    tree.symlink("loop1", "loop2");
    tree.symlink("gone/x", "dangling");
    return root;
}

TEST(PathResolutionTest, LinksMissingNamesAndDotDotInEveryOrder) {
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    TempTree tree;
    const fs::path root = linked_tree(tree);
    struct Case {
        const char* typed;  // below the tree
        const char* expected;
    };
    const Case cases[] = {
        {"p/L", "p/A"},
        {"p/R/x", "p/A/x"},
        {"chain1/y", "p/A/y"},
        {"p/nx/../L/out", "p/A/out"},  // a link after a missing name and ".."
        {"q/nx/../pl", "p"},
        {"p/nx/ny/../../R", "p/A"},
        {"p/nx/../../q/pl/B", "p/B"},  // ".." past the kept name resumes on the real path
        {"p/D/..", "p/sub"},           // the parent of the link's target, not of the link
        {"p/D/../..", "p"},
        {"p/L/nx/ny", "p/A/nx/ny"},  // a missing tail after a link
        {"p/L/nx/../../B", "p/B"},
        {"dangling/z", "gone/x/z"},
        {"p/A/file/x/..", "p/A/file"},  // a file taken as a folder
        {"./p/./A/.", "p/A"},
        {"p/A/", "p/A"},
        {"p/nx/", "p/nx"},
        {"loop1/x", "loop1/x"},  // a loop keeps the rest as written
        {"loop1/../p/B", "p/B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_path(tree.path(c.typed)), root / c.expected) << c.typed;
    }
}

TEST(PathResolutionTest, RootsAndTheWorkingFolder) {
    SKIP_ON_WINDOWS("POSIX roots");
    TempTree tree;
    const fs::path root = linked_tree(tree);
    EXPECT_EQ(resolve_path("/"), fs::path("/"));
    EXPECT_EQ(resolve_path("/../.."), fs::path("/"));
    EXPECT_EQ(resolve_path(fs::path("/../..") / root.relative_path() / "p/L"), root / "p/A");
    tree.symlink("/", "p/top");
    EXPECT_EQ(resolve_path(tree.path("p/top/..") / root.relative_path()), root);

    const fs::path before = fs::current_path();
    fs::current_path(tree.path("p"));
    const fs::path relative = resolve_path("L/../nx/../B");
    const fs::path here = resolve_path("");
    fs::current_path(before);
    EXPECT_EQ(relative, root / "p/B");
    EXPECT_EQ(here, root / "p");
}

TEST(PathResolutionTest, NamesThatCannotBeTestedAreKeptAsWritten) {
    SKIP_ON_WINDOWS("a folder is locked with POSIX permission bits");
    TempTree tree;
    const fs::path root = linked_tree(tree);
    tree.dir("locked/inner");
    testing::open_for_everyone(tree.path("p/A"));
    testing::open_for_everyone(tree.path("p/L"));
    fs::permissions(tree.path("locked"), fs::perms::none);
    const std::string result = testing::run_unprivileged([&] {
        return path_text(resolve_path(tree.path("locked/inner/L"))) + "|" +
               path_text(resolve_path(tree.path("locked/inner/../../p/L")));
    });
    EXPECT_EQ(result, path_text(root / "locked/inner/L") + "|" + path_text(root / "p/A"));
}

}  // namespace
}  // namespace quelvar
