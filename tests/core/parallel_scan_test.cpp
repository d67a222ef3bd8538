/*
 * Compares directory scans on several threads with the scan on one thread, which serves as the
 * reference. Trees are built with clashing names, equal times, links and locked folders, since
 * that is where the order of visits could leak into the result. Scans that meet a locked folder
 * run unprivileged and return their findings as text, which the test then judges. The last test
 * counts how often the stop question is asked and stops the scan at several points.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/incremental_core.hpp"
#include "core/scan_threads.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/platform_skip.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::TempTree;

// Everything a result says, one field per line.
std::string describe(const DiffResult& r) {
    // Flattens the result into text, so that one comparison covers the fields listed here and a
    // difference can be printed in full.
    std::string out = r.compare_mode + "\n" + r.parent_dir + "\n" + r.selected_baseline + "\n" +
                      r.selected_compare + "\n" + r.selected_latest + "\n";
    for (const std::string& name : r.scanned_folders) out += name + "|";
    out += "\n" + std::to_string(r.total_files) + " " + std::to_string(r.considered_files) + "\n";
    out += std::to_string(r.unreadable_folders) + " unreadable, first " +
           r.first_unreadable_folder + "\n";
    for (const Candidate& c : r.candidates) {
        // The spaced " | " is written for candidates, whereas the folder names above are joined by
        // a bare "|". A test below searches for the spaced form to see whether a result has
        // candidates.
        out += c.source_path + " | " + c.source_folder + " | " + c.rel_path + "\n";
    }
    return out;
}

// A tree full of what makes the order and the representatives delicate: names that differ
// only in letter case (within a folder, across folders, in folder names too), copies with
// equal times, links to files, folders and nowhere, hidden entries and an unreadable folder.
void build_tree(const TempTree& tree, unsigned seed) {
    // The standard fixes the numbers that mt19937 yields for a seed, so a seed reported by a
    // failing test builds the same tree again.
    std::mt19937 random(seed);
    const auto pick = [&random](const std::vector<std::string>& from) {
        return from[random() % from.size()];
    };
    const std::vector<std::string> folders = {"A", "a", "B", "Data", "data", ".hidden", "Ünï", "z"};
    const std::vector<std::string> shared = {"x.jpg", "X.JPG", "y.txt",  "Y.txt", "Ä.png",
                                             "ä.PNG", ".env",  "notes.", "README"};
    const std::vector<std::string> own = {"p.jpg", "P.jpg", "q.txt", "Straße.png", "r.mp4"};
    // The empty entry stands twice, so that about two files in seven lie directly in their folder.
    const std::vector<std::string> dirs = {"", "", "sub/", "Sub/", "sub/deep/", ".cache/", "é/"};
    for (const std::string& folder : folders) {
        const unsigned files = 5 + random() % 30;
        for (unsigned i = 0; i < files; ++i) {
            // About half the names come from the shared list and so turn up in several folders.
            // The others carry their folder's name, which still leaves pairs such as A_p.jpg and
            // a_p.jpg that differ in case alone.
            const std::string name = random() % 2 ? pick(shared) : folder + "_" + pick(own);
            const std::string rel = "p/" + folder + "/" + pick(dirs) + name;
            tree.file(rel);
            // Just 1000, 1001 or 1002, so copies of one name often tie and a rule other than the
            // time must choose between them.
            tree.set_mtime(rel, 1'000 + random() % 3);  // many equal times
        }
    }
    tree.symlink(tree.text("p/B/Sub"), "p/A/dirlink");
    tree.symlink(tree.text("p/B"), "p/linked");  // a subfolder that is a link to another
    tree.symlink(tree.text("p/B/x.jpg"), "p/a/linked.jpg");
    tree.symlink(tree.text("gone.jpg"), "p/Data/broken.jpg");
    tree.file("p/z/locked/secret.jpg");
    tree.file("p/z/locked/inner/deeper.txt");
    // Comes after all files and links are made, because creating an entry in a folder changes the
    // folder's own time. Two possible values make ties for the latest folder likely.
    for (const std::string& folder : folders) tree.set_mtime("p/" + folder, 5'000 + random() % 2);

    testing::open_for_everyone(tree.root());
    for (const auto& entry : fs::recursive_directory_iterator(tree.root())) {
        // fs::permissions follows links: on a link it would change the target, and on the broken
        // one it would throw.
        if (!entry.is_symlink()) {
            fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec,
                            fs::perm_options::add);
        }
    }
    // Locked last: the walk above has to enter this folder, and it would give back the read and
    // search bits for others.
    fs::permissions(tree.path("p/z/locked"), fs::perms::none, fs::perm_options::replace);
}

TEST(ParallelScanTest, EveryThreadCountGivesTheSequentialResult) {
    SKIP_ON_WINDOWS("a folder is locked with POSIX permission bits");
    struct Case {
        std::string_view mode, baseline, compare;
    };
    // The third pair differs only in letter case and the fourth has a name outside ASCII, so both
    // folders must be matched by their exact names.
    const std::vector<Case> cases = {{CompareMode::UNIQUE_NAME, "", ""},
                                     {CompareMode::LATEST_VS_HISTORY, "", ""},
                                     {CompareMode::BASELINE_VS_COMPARE, "A", "a"},
                                     {CompareMode::BASELINE_VS_COMPARE, "data", "Ünï"}};
    for (unsigned seed = 1; seed <= 3; ++seed) {
        TempTree tree;
        build_tree(tree, seed);
        // Root may read a folder whatever its permission bits say, so the scans run without
        // privileges; otherwise the locked folder would hide nothing.
        const std::string differences = testing::run_unprivileged([&] {
            std::string out;
            int with_candidates = 0;
            for (const Case& c : cases) {
                for (const bool exclude_hidden : {false, true}) {
                    for (const std::string_view type : {FileType::ALL, FileType::IMAGE}) {
                        const Options options{.parent_dir = tree.text("p"),
                                              .output_dir = tree.text("out"),
                                              .compare_mode = std::string(c.mode),
                                              .file_type = std::string(type),
                                              .exclude_hidden = exclude_hidden,
                                              .baseline_folder = std::string(c.baseline),
                                              .compare_folder = std::string(c.compare)};
                        // One thread gives the order that the scans on 2, 3 and 4 threads are held
                        // to. It is computed anew for each combination of options.
                        const std::string sequential =
                            describe(compute_diff_on_threads(options, {}, 1));
                        // Two results without candidates would agree too easily, so the cases that
                        // list any are counted.
                        if (sequential.find(" | ") != std::string::npos) ++with_candidates;
                        for (const unsigned threads : {2U, 3U, 4U}) {
                            const std::string parallel =
                                describe(compute_diff_on_threads(options, {}, threads));
                            if (parallel != sequential) {
                                out += std::string(c.mode) + " on " + std::to_string(threads) +
                                       " threads:\n" + parallel + "instead of\n" + sequential;
                            }
                        }
                    }
                }
            }
            // Four cases, two settings for hidden names and two file types make 16 combinations,
            // of which at least half must list candidates.
            if (with_candidates < 8) out += "too few cases with candidates\n";
            return out;
        });
        // An empty text means that no thread count differed; otherwise it holds both results, one
        // after the other.
        EXPECT_EQ(differences, "") << "seed " << seed;
    }
}

TEST(ParallelScanTest, UnreadableFoldersAreCountedInWalkOrderOnEveryThreadCount) {
    SKIP_ON_WINDOWS("a folder is locked with POSIX permission bits");
    // A's file looks unique because its twin sits in a folder of B that cannot be read.
    TempTree tree;
    tree.file("p/A/only.jpg");
    tree.file("p/B/locked/only.jpg");
    tree.file("p/B/open/b.jpg");
    tree.file("p/C/c.jpg");
    tree.file("p/C/deeper/locked/other.jpg");
    testing::open_for_everyone(tree.root());
    for (const auto& entry : fs::recursive_directory_iterator(tree.root())) {
        fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
    }
    // Both folders are locked after the loop that walks the tree and adds permissions, which would
    // otherwise open them again.
    fs::permissions(tree.path("p/B/locked"), fs::perms::none, fs::perm_options::replace);
    fs::permissions(tree.path("p/C/deeper/locked"), fs::perms::none, fs::perm_options::replace);
    // Set once the tree is complete, since adding files would move these times.
    tree.set_mtime("p/A", 1'000);
    tree.set_mtime("p/B", 2'000);
    tree.set_mtime("p/C", 3'000);  // the latest, so walked last in latest_vs_history

    struct Case {
        std::string_view mode, baseline, compare;
        std::string first;  // the first folder passed over in the order of the walks
    };
    // The baseline case walks C before B, so the first unreadable folder is the one in C, although
    // B comes first by name and by time. The count stays 2 in all three cases, as A has no locked
    // folder.
    const std::vector<Case> cases = {
        {CompareMode::UNIQUE_NAME, "", "", tree.text("p/B/locked")},
        {CompareMode::LATEST_VS_HISTORY, "", "", tree.text("p/B/locked")},
        {CompareMode::BASELINE_VS_COMPARE, "C", "B", tree.text("p/C/deeper/locked")},
    };
    std::string expected;
    // Nested in the same order as the loops inside the lambda, so both texts hold their 12 lines
    // in the same sequence.
    for (const Case& c : cases) {
        for (const unsigned threads : {1U, 2U, 3U, 4U}) {
            expected += std::string(c.mode) + " on " + std::to_string(threads) +
                        ": 2 unreadable, first " + c.first + "\n";
        }
    }
    const std::string result = testing::run_unprivileged([&] {
        std::string out;
        for (const Case& c : cases) {
            const Options options{.parent_dir = tree.text("p"),
                                  .output_dir = tree.text("out"),
                                  .compare_mode = std::string(c.mode),
                                  .baseline_folder = std::string(c.baseline),
                                  .compare_folder = std::string(c.compare)};
            for (const unsigned threads : {1U, 2U, 3U, 4U}) {
                // Threads may come upon the two locked folders in either order; the one reported
                // must still be the first by walk order, not by the clock.
                const DiffResult r = compute_diff_on_threads(options, {}, threads);
                out += std::string(c.mode) + " on " + std::to_string(threads) + ": " +
                       std::to_string(r.unreadable_folders) + " unreadable, first " +
                       r.first_unreadable_folder + "\n";
            }
        }
        return out;
    });
    EXPECT_EQ(result, expected);
}

TEST(ParallelScanTest, StopEndsTheScanAndIsAskedOncePerDirectoryEntered) {
    TempTree tree;
    for (const char* folder : {"A", "B", "C", "D"}) {
        // Each of the four folders holds itself, 1, 1/2 and 3, so a full scan enters 4 x 4 = 16
        // directories. The parent p is not among those counted.
        for (const char* dir : {"", "1/", "1/2/", "3/"}) {
            tree.file(std::string("p/") + folder + "/" + dir + "f.txt");
        }
    }
    const Options options{.parent_dir = tree.text("p"), .output_dir = tree.text("out")};
    for (const unsigned threads : {1U, 4U}) {
        int calls = 0;  // the predicate is never asked by two threads at once
        compute_diff_on_threads(
            options, [&calls] { return ++calls < 0; }, threads);
        EXPECT_EQ(calls, 16) << threads << " threads";

        // Stops at the first, second and tenth ask: before anything is read, early on, and in the
        // middle of the 16.
        for (const int allowed : {0, 1, 9}) {
            int asked = 0;
            try {
                compute_diff_on_threads(
                    options, [&] { return ++asked > allowed; }, threads);
                ADD_FAILURE() << "no stop after " << allowed << " directories";
            } catch (const CancelledError& e) {
                EXPECT_STREQ(e.what(), "cancelled");
            }
        }
    }
}

}  // namespace
}  // namespace quelvar
