/*
 * Drives IncrementalCore::_iter_files, a lazy walk over a folder tree, and checks which files it
 * delivers, in what order and how it ends. The caller pulls one file at a time with next() until
 * it returns nullptr. A folder is listed when the walk reaches it, its files are delivered, and
 * then its subfolders are entered. On entering a folder the walk asks the stop predicate and
 * throws CancelledError if told to stop. A folder that is gone or locked is passed over and
 * counted, while a failure such as an I/O error ends the walk with filesystem_error.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/incremental_core.hpp"
#include "core/platform/faults.hpp"
#include "tests/support/deep_tree.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/platform_skip.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::TempTree;

// Runs a walk to its end and keeps the relative paths in the order delivered. Without a filter
// every file name is admitted; an exception from the walk passes through to the caller, and the
// paths collected so far are lost.
std::vector<std::string> rel_paths(const fs::path& root, bool exclude_hidden,
                                   const ExtensionFilter& filter = std::nullopt,
                                   const StopPredicate& stop = {}) {
    std::vector<std::string> out;
    for (const WalkedFile& file :
         IncrementalCore::_iter_files(root, exclude_hidden, filter, stop)) {
        out.push_back(file.rel_path);
    }
    return out;
}

TEST(FileWalkTest, FilesComeBeforeSubdirectoriesInListingOrder) {
    TempTree tree;
    tree.file("x.txt");
    tree.file("a/b/c.txt");
    for (const char* rel : {"m1.txt", "a/f1", "a/f2", "a/b/d.txt", "z/y/w/deep.bin", "z/q.txt",
                            "k/l.txt", "k/m/n.txt", "0.txt"}) {
        tree.file(rel);
    }
    // Listing order belongs to the file system, so the expected order is worked out from the tree
    // on disk instead of being written down.
    const std::vector<std::string> expected = testing::expected_walk_order(tree.root());
    EXPECT_EQ(rel_paths(tree.root(), true), expected);

    // The simplest case: a top-level file is delivered before a deeper one.
    TempTree small;
    // With one file and one folder at the top, the result is the same for every listing order, so
    // it can be spelled out.
    small.file("x.txt");
    small.file("a/b/c.txt");
    EXPECT_EQ(rel_paths(small.root(), true), (std::vector<std::string>{"x.txt", "a/b/c.txt"}));
}

TEST(FileWalkTest, PathsAreJoinedAsWalked) {
    TempTree tree;
    tree.file("a/b/c.txt");
    auto walk = IncrementalCore::_iter_files(tree.root(), true, std::nullopt);
    const WalkedFile* file = walk.next();
    ASSERT_NE(file, nullptr);
    // path starts with the root as it was given, while rel_path leaves the root out.
    EXPECT_EQ(file->path, tree.text("a/b/c.txt"));
    EXPECT_EQ(file->rel_path, "a/b/c.txt");
    EXPECT_EQ(walk.next(), nullptr);
}

TEST(FileWalkTest, ExtensionFilterComparesTheLowerCasedLastSuffix) {
    TempTree tree;
    for (const char* name : {"photo.JPG", "photo.jpeg", "notes.", "README", "a.tar.gz"})
        tree.file(name);
    // Takes its argument by value, so it can sort a temporary and hand it back.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // The file's suffix is lower-cased before the lookup, so .JPG matches ".jpg", while .jpeg is a
    // different suffix.
    EXPECT_EQ(sorted(rel_paths(tree.root(), true, ExtensionSet{".jpg"})),
              (std::vector<std::string>{"photo.JPG"}));
    // The last suffix of a.tar.gz is ".gz", and that entry is enough to admit it.
    EXPECT_EQ(sorted(rel_paths(tree.root(), true, ExtensionSet{".gz", ".tar.gz"})),
              (std::vector<std::string>{"a.tar.gz"}));
    // An empty set admits nothing, whereas no filter at all, as in the next check, admits all five
    // names.
    EXPECT_TRUE(rel_paths(tree.root(), true, ExtensionSet{}).empty());
    EXPECT_EQ(rel_paths(tree.root(), true).size(), 5u);
}

TEST(FileWalkTest, HiddenNamesAreSkippedOnlyWhenAsked) {
    TempTree tree;
    tree.file(".cache/data.bin");
    tree.file(".env");
    tree.file("keep.txt");
    // data.bin is not hidden by its own name; it is left out because its folder is never entered.
    EXPECT_EQ(rel_paths(tree.root(), true), (std::vector<std::string>{"keep.txt"}));

    auto all = rel_paths(tree.root(), false);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{".cache/data.bin", ".env", "keep.txt"}));
    // ".env" has no suffix, so no extension set ever admits it.
    auto filtered = rel_paths(tree.root(), false, ExtensionSet{".txt", ".bin"});
    std::sort(filtered.begin(), filtered.end());
    EXPECT_EQ(filtered, (std::vector<std::string>{".cache/data.bin", "keep.txt"}));
}

TEST(FileWalkTest, HiddenRootIsStillWalked) {
    TempTree tree;
    tree.file(".root/a.txt");
    // Hiding applies to the names found below the root, not to the root the caller chose.
    EXPECT_EQ(rel_paths(tree.path(".root"), true), (std::vector<std::string>{"a.txt"}));
}

TEST(FileWalkTest, LinksToFoldersAreNeverEnteredAndOtherLinksAreFiles) {
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    TempTree tree;
    tree.file("outside/secret.txt");
    tree.file("root/real.txt");
    tree.symlink(tree.text("outside"), "root/dirlink");
    tree.symlink(tree.text("root/real.txt"), "root/filelink.txt");
    tree.symlink(tree.text("nowhere"), "root/broken.txt");
    tree.symlink(".", "root/loop");  // a link loop back to its own folder
    auto found = rel_paths(tree.path("root"), true);
    std::sort(found.begin(), found.end());
    // The links to folders, dirlink and loop, are neither entered nor delivered as files.
    // broken.txt has no target to be a folder, so it is delivered like a link to a file.
    EXPECT_EQ(found, (std::vector<std::string>{"broken.txt", "filelink.txt", "real.txt"}));

    // A root that is itself a link to a folder is walked.
    tree.symlink(tree.text("outside"), "rootlink");
    EXPECT_EQ(rel_paths(tree.path("rootlink"), true), (std::vector<std::string>{"secret.txt"}));
}

TEST(FileWalkTest, TimeOfTheDeliveredFileFollowsLinks) {
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    TempTree tree;
    tree.file("root/a.txt");
    // The extra 5 ns show that the time keeps its full precision: 1000 s and 5 ns read as
    // 1000000000005.
    tree.set_mtime("root/a.txt", 1'000, 5);
    tree.file("root/sub/b.txt");
    tree.set_mtime("root/sub/b.txt", 2'000);
    tree.symlink(tree.text("root/sub/b.txt"), "root/link.txt");
    tree.symlink(tree.text("nowhere"), "root/broken.txt");
    std::vector<std::string> seen;
    FileWalk walk = IncrementalCore::_iter_files(tree.path("root"), false, std::nullopt);
    while (const WalkedFile* file = walk.next()) {
        // The time belongs to the file delivered last, so it has to be read before the next call
        // of next(). A link gives its target's time, and a broken one gives 0.
        seen.push_back(file->rel_path + "=" + std::to_string(walk.modification_time_ns()));
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen,
              (std::vector<std::string>{"a.txt=1000000000005", "broken.txt=0",
                                        "link.txt=2000000000000", "sub/b.txt=2000000000000"}));
    EXPECT_EQ(walk.modification_time_ns(), 0);  // after the end
}

TEST(FileWalkTest, StopIsAskedOncePerDirectoryEntered) {
    TempTree tree;
    tree.file("a/1.txt");
    tree.file("a/b/2.txt");
    tree.file("c/3.txt");
    tree.file(".h/4.txt");
    int asked = 0;
    const auto files = rel_paths(tree.root(), true, std::nullopt, [&] {
        ++asked;
        return false;
    });
    EXPECT_EQ(files.size(), 3u);
    EXPECT_EQ(asked, 4);  // root, a, a/b, c; the hidden folder is never entered

    TempTree empty;
    // Even an empty root is entered, so a stop that is true from the start throws although there
    // is no file to deliver.
    EXPECT_THROW(rel_paths(empty.root(), true, std::nullopt, [] { return true; }), CancelledError);
    // A root that cannot be listed ends empty without asking.
    bool consulted = false;
    // The predicate would answer true, so asking it would also end in CancelledError instead of an
    // empty result.
    EXPECT_TRUE(rel_paths(empty.path("missing"), true, std::nullopt, [&] {
                    consulted = true;
                    return true;
                }).empty());
    EXPECT_FALSE(consulted);
}

TEST(FileWalkTest, StopIsNoticedWhenTheNextDirectoryIsEntered) {
    TempTree tree;
    tree.file("1.txt");
    tree.file("2.txt");
    tree.file("sub/3.txt");
    bool stop = false;
    // stop is captured by reference, so the test can change the answer between two calls of
    // next().
    auto walk = IncrementalCore::_iter_files(tree.root(), true, std::nullopt, [&] { return stop; });
    ASSERT_NE(walk.next(), nullptr);
    stop = true;
    ASSERT_NE(walk.next(), nullptr);  // the rest of the directory is delivered whole
    // Both top-level files are out, so this call has to enter sub, which is when the predicate is
    // asked again.
    EXPECT_THROW(walk.next(), CancelledError);
}

TEST(FileWalkTest, IsLazyAndPassesOverFoldersRemovedMeanwhile) {
    TempTree tree;
    tree.file("first.txt");
    tree.file("gone/lost.txt");
    tree.file("stays/kept.txt");
    auto walk = IncrementalCore::_iter_files(tree.root(), true, std::nullopt);
    const WalkedFile* first = walk.next();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->rel_path, "first.txt");
    // The root's listing has already named this folder, but the folder itself has not been opened.
    // A walk that read ahead would still deliver gone/lost.txt.
    fs::remove_all(tree.path("gone"));
    std::vector<std::string> rest;
    while (const WalkedFile* file = walk.next()) rest.push_back(file->rel_path);
    EXPECT_EQ(rest, (std::vector<std::string>{"stays/kept.txt"}));
    // A folder that vanished counts as unreadable, just as a locked one does.
    EXPECT_EQ(walk.unreadable_folders(), 1u);
    EXPECT_EQ(walk.first_unreadable_folder(), tree.text("gone"));
}

TEST(FileWalkTest, FoldersGoneOrReplacedMeanwhileArePassedOverAndCounted) {
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    // "a" holds two chains deep enough that the walk closes "a" while it is down one of them,
    // and opens it again for the other: it must find the same folder there, or none.
    struct Case {
        // One change made to the tree after the first file has been delivered, and what the walk
        // must do next. change also gets the folder holding that first file, as which chain comes
        // first depends on the listing.
        std::string_view what;
        std::function<void(const TempTree&, const fs::path& first_folder)> change;
        bool other_chain_delivered;
        bool a_is_unreadable;  // else the folder of the first file is, or none is
        std::size_t unreadable = 1;
    };
    // A rename keeps the folder and its contents but leaves nothing at root/a. The new place is
    // outside root, so the walk cannot meet it there.
    const auto move_a_away = [](const TempTree& tree) {
        fs::rename(tree.path("root/a"), tree.path("moved"));
    };
    const std::vector<Case> cases = {
        // A folder's listing is read whole before its first file is delivered: what it
        // held is delivered, and the walk goes on.
        {"removed after its listing was read",
         [](const TempTree&, const fs::path& folder) {
             // The file goes first, since fs::remove deletes only empty folders.
             fs::remove(folder / "x.txt");
             fs::remove(folder);
         },
         true, false, 0},
        {"moved away", [&](const TempTree& tree, const fs::path&) { move_a_away(tree); }, false,
         true},
        {"replaced by another folder",
         [&](const TempTree& tree, const fs::path&) {
             move_a_away(tree);
             // The new files lie directly in c1 and c2, so if the walk took this folder for the
             // one it had left, they would turn up in rest.
             tree.file("root/a/c1/x.txt");
             tree.file("root/a/c2/x.txt");
         },
         false, true},
        {"replaced by a link to it",
         [&](const TempTree& tree, const fs::path&) {
             move_a_away(tree);
             // The path leads to the very same folder again, but through a link, and the walk does
             // not enter links to folders below its root.
             tree.symlink(tree.text("moved"), "root/a");
         },
         false, true},
    };
    const std::string chain = testing::chain_path("d", 20);
    for (const Case& c : cases) {
        TempTree tree;
        tree.file("root/a/c1/" + chain + "x.txt");
        tree.file("root/a/c2/" + chain + "x.txt");
        auto walk = IncrementalCore::_iter_files(tree.path("root"), true, std::nullopt);
        const WalkedFile* first = walk.next();
        ASSERT_NE(first, nullptr) << c.what;
        // The path is copied before the tree changes and the walk moves on.
        const std::string first_rel = first->rel_path;
        const fs::path first_folder = tree.path("root/" + first_rel).parent_path();
        std::string other_rel = first_rel;
        // Index 3 is the digit in "a/c1/", so swapping it gives the path of the file in the chain
        // not yet walked.
        other_rel[3] = first_rel[3] == '1' ? '2' : '1';  // "a/c1/…" and "a/c2/…"

        c.change(tree, first_folder);
        std::vector<std::string> rest;
        while (const WalkedFile* file = walk.next()) rest.push_back(file->rel_path);
        // Either the other chain's single file follows or nothing does. Files from the replacement
        // folder would make the lists differ.
        EXPECT_EQ(rest, c.other_chain_delivered ? std::vector<std::string>{other_rel}
                                                : std::vector<std::string>{})
            << c.what;
        EXPECT_EQ(walk.unreadable_folders(), c.unreadable) << c.what;
        if (c.unreadable > 0) {
            EXPECT_EQ(walk.first_unreadable_folder(),
                      c.a_is_unreadable ? tree.text("root/a") : testing::text_of(first_folder))
                << c.what;
        }
    }
}

TEST(FileWalkTest, UnreadableFoldersArePassedOverAndCounted) {
    SKIP_ON_WINDOWS("a folder is locked with POSIX permission bits");
    TempTree tree;
    tree.file("open/a.txt");
    tree.file("locked/secret.txt");
    tree.file("locked/deeper/more.txt");
    testing::open_for_everyone(tree.root());
    for (const auto& entry : fs::recursive_directory_iterator(tree.root())) {
        fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
    }
    // Locked after the loop, which must still descend into this folder and would otherwise give
    // its rights back.
    fs::permissions(tree.path("locked"), fs::perms::none, fs::perm_options::replace);
    const std::string result = testing::run_unprivileged([&] {
        std::string out;
        int asked = 0;
        FileWalk walk = IncrementalCore::_iter_files(tree.root(), true, std::nullopt, [&] {
            ++asked;
            return false;
        });
        while (const WalkedFile* file = walk.next()) out += file->rel_path + ";";
        // asked is 2, for the root and open: a folder that cannot be listed does not reach the
        // predicate. deeper stays unseen inside locked, so only one folder is counted.
        out += "asked=" + std::to_string(asked) +
               " unreadable=" + std::to_string(walk.unreadable_folders()) + " " +
               walk.first_unreadable_folder();

        // The predicate says stop, yet nothing is thrown, because a locked root ends the walk
        // before it is asked. The root itself is then the folder counted.
        FileWalk locked_root = IncrementalCore::_iter_files(tree.path("locked"), true, std::nullopt,
                                                            [] { return true; });
        out += locked_root.next() == nullptr ? " locked-root-empty" : " locked-root-files";
        out += " unreadable=" + std::to_string(locked_root.unreadable_folders()) + " " +
               locked_root.first_unreadable_folder();
        return out;
    });
    EXPECT_EQ(result, "open/a.txt;asked=2 unreadable=1 " + tree.text("locked") +
                          " locked-root-empty unreadable=1 " + tree.text("locked"));
}

TEST(FileWalkTest, AFolderThatCannotBeOpenedIsPassedOverOnlyForReasonsOfItsOwn) {
    // One chain of folders, opened in a known order: the root, "sub", "sub/deeper". A reason
    // of the folder's own passes it over; running out of handles once is retried after the
    // walk closes what it keeps open; any other failure fails the walk.
    TempTree tree;
    tree.file("root/a.txt");
    tree.file("root/sub/b.txt");
    tree.file("root/sub/deeper/c.txt");
    struct Case {
        const char* label;
        // Counts from 1 in the order the folders are opened: 1 is the root, 2 is sub and 3 is
        // sub/deeper.
        int failing_open;
        int error;
        std::string expected;  // the files, then the folders passed over, or the failure
    };
    // EMFILE has two outcomes. At the third open the walk has folders to close, retries and
    // delivers all three files; at the root it holds none, so the error ends the walk.
    const Case cases[] = {
        {"no access below", 3, EACCES,
         "a.txt;sub/b.txt; unreadable=1 " + tree.text("root/sub/deeper")},
        {"gone meanwhile", 2, ENOENT, "a.txt; unreadable=1 " + tree.text("root/sub")},
        {"root no folder", 1, ENOTDIR, " unreadable=1 " + tree.text("root")},
        {"out of handles once", 3, EMFILE, "a.txt;sub/b.txt;sub/deeper/c.txt; unreadable=0 "},
        {"I/O error", 2, EIO, "a.txt; failed: " + tree.text("root/sub")},
        {"out of handles at the root", 1, EMFILE, " failed: " + tree.text("root")},
    };
    for (const Case& c : cases) {
        const platform::FaultScope faults;
        // The fault is set before the walk is made, so that opening the root is the first call
        // counted.
        platform::fail_nth(platform::Call::open_folder, c.failing_open, c.error);
        FileWalk walk = IncrementalCore::_iter_files(tree.path("root"), true, std::nullopt);
        // Declared outside the try block so that files delivered before a failure stay in the
        // text, such as "a.txt;" ahead of the I/O error.
        std::string out;
        try {
            while (const WalkedFile* file = walk.next()) out += file->rel_path + ";";
            out += " unreadable=" + std::to_string(walk.unreadable_folders()) + " " +
                   walk.first_unreadable_folder();
        } catch (const fs::filesystem_error& e) {
            EXPECT_EQ(e.code(), std::error_code(c.error, std::generic_category())) << c.label;
            // The exception has to name the folder that failed, not just the root of the walk.
            out += " failed: " + testing::text_of(e.path1());
        }
        // Without this check the "out of handles once" case would prove nothing if the fault never
        // came, since its expected text is that of an undisturbed walk.
        EXPECT_TRUE(platform::fault_happened(platform::Call::open_folder)) << c.label;
        EXPECT_EQ(out, c.expected) << c.label;
    }
}

TEST(FileWalkTest, NamesAreDeliveredAsListedWhateverTheirBytes) {
    SKIP_ON_WINDOWS("the names include ones Windows forbids or folds together");
    TempTree tree;
    // A comma, a quote, a line break, two names differing only in case and bytes that are not
    // valid UTF-8 must each come back unchanged.
    const std::vector<std::string> names = {"a,b.txt",        "q\"uote.txt", "line\nbreak.txt",
                                            "照片.JPG",       "Case.txt",    "case.txt",
                                            "bad\xff\xfe.txt"};
    for (const auto& name : names) tree.file(name);
    auto found = rel_paths(tree.root(), true);
    std::sort(found.begin(), found.end());
    auto expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace quelvar
