#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/incremental_core.hpp"
#include "core/scan/compute_diff.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/platform_skip.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::TempTree;

// How a scan may be spread: walking threads, and threads that list folders ahead of them,
// from the root on or taking over from the walks after a few folders.
struct Spread {
    unsigned threads;
    unsigned listing;
    ListAhead ahead = ListAhead::always;
};

std::string name_of(Spread spread) {
    return std::to_string(spread.threads) + "+" + std::to_string(spread.listing) +
           (spread.ahead == ListAhead::always ? "" : " later") + " threads";
}

// Folders on a local disk open too fast for the pool to list ahead by itself: it is made to.
DiffResult scan(const Options& options, Spread spread, const StopPredicate& should_stop = {}) {
    return compute_diff_on_threads(options, should_stop, spread.threads, spread.listing,
                                   spread.ahead);
}

// The sequential scan, then every other way of spreading it.
const std::vector<Spread> SPREADS = {{1, 0},
                                     {2, 0},
                                     {3, 0},
                                     {4, 0},
                                     {1, 2},
                                     {1, 4},
                                     {2, 8},
                                     {1, 16},
                                     {4, 16},
                                     {3, 5},
                                     {1, 8, ListAhead::after_a_few},
                                     {4, 16, ListAhead::after_a_few}};

// Everything a result says, one field per line.
std::string describe(const DiffResult& r) {
    std::string out = r.compare_mode + "\n" + r.parent_dir + "\n" + r.selected_baseline + "\n" +
                      r.selected_compare + "\n" + r.selected_latest + "\n";
    for (const std::string& name : r.scanned_folders) out += name + "|";
    out += "\n" + std::to_string(r.total_files) + " " + std::to_string(r.considered_files) + "\n";
    out += std::to_string(r.unreadable_folders) + " unreadable, first " +
           r.first_unreadable_folder + "\n";
    out += std::to_string(r.filtered_out_files) + " filtered out\n";
    for (const Candidate& c : r.candidates) {
        out += c.source_path + " | " + c.source_folder + " | " + c.rel_path + "\n";
    }
    return out;
}

// A tree full of what makes the order and the representatives delicate: names that differ
// only in letter case (within a folder, across folders, in folder names too), copies with
// equal times, links to files, folders and nowhere, hidden entries and an unreadable folder.
void build_tree(const TempTree& tree, unsigned seed) {
    std::mt19937 random(seed);
    const auto pick = [&random](const std::vector<std::string>& from) {
        return from[random() % from.size()];
    };
    const std::vector<std::string> folders = {"A", "a", "B", "Data", "data", ".hidden", "Ünï", "z"};
    const std::vector<std::string> shared = {"x.jpg", "X.JPG", "y.txt",  "Y.txt", "Ä.png",
                                             "ä.PNG", ".env",  "notes.", "README"};
    const std::vector<std::string> own = {"p.jpg", "P.jpg", "q.txt", "Straße.png", "r.mp4"};
    // Enough folders in each subfolder that a pool taking over after a few finds the walk
    // deep in a branch, with folders left to enter on several levels.
    const std::vector<std::string> dirs = {"",         "",       "sub/", "Sub/",   "sub/deep/",
                                           ".cache/",  "é/",     "a/b/", "a/b/c/", "a/b/d/",
                                           "a/e/f/g/", "a/e/h/", "i/",   "i/j/"};
    for (const std::string& folder : folders) {
        const unsigned files = 5 + random() % 30;
        for (unsigned i = 0; i < files; ++i) {
            const std::string name = random() % 2 ? pick(shared) : folder + "_" + pick(own);
            const std::string rel = "p/" + folder + "/" + pick(dirs) + name;
            tree.file(rel);
            tree.set_mtime(rel, 1'000 + random() % 3);  // many equal times
        }
    }
    tree.symlink(tree.text("p/B/Sub"), "p/A/dirlink");
    tree.symlink(tree.text("p/B"), "p/linked");  // a subfolder that is a link to another
    tree.symlink(tree.text("p/B/x.jpg"), "p/a/linked.jpg");
    tree.symlink(tree.text("gone.jpg"), "p/Data/broken.jpg");
    tree.file("p/z/locked/secret.jpg");
    tree.file("p/z/locked/inner/deeper.txt");
    for (const std::string& folder : folders) tree.set_mtime("p/" + folder, 5'000 + random() % 2);

    testing::open_for_everyone(tree.root());
    for (const auto& entry : fs::recursive_directory_iterator(tree.root())) {
        if (!entry.is_symlink()) {
            fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec,
                            fs::perm_options::add);
        }
    }
    fs::permissions(tree.path("p/z/locked"), fs::perms::none, fs::perm_options::replace);
}

TEST(ParallelScanTest, EverySpreadGivesTheSequentialResult) {
    SKIP_ON_WINDOWS("a folder is locked with POSIX permission bits");
    struct Case {
        std::string_view mode, baseline, compare;
    };
    const std::vector<Case> cases = {{CompareMode::UNIQUE_NAME, "", ""},
                                     {CompareMode::LATEST_VS_HISTORY, "", ""},
                                     {CompareMode::BASELINE_VS_COMPARE, "A", "a"},
                                     {CompareMode::BASELINE_VS_COMPARE, "data", "Ünï"}};
    for (unsigned seed = 1; seed <= 3; ++seed) {
        TempTree tree;
        build_tree(tree, seed);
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
                        const std::string sequential = describe(scan(options, SPREADS.front()));
                        if (sequential.find(" | ") != std::string::npos) ++with_candidates;
                        for (const Spread spread : SPREADS) {
                            const std::string parallel = describe(scan(options, spread));
                            if (parallel != sequential) {
                                out += std::string(c.mode) + " on " + name_of(spread) + ":\n" +
                                       parallel + "instead of\n" + sequential;
                            }
                        }
                    }
                }
            }
            if (with_candidates < 8) out += "too few cases with candidates\n";
            return out;
        });
        EXPECT_EQ(differences, "") << "seed " << seed;
    }
}

TEST(ParallelScanTest, UnreadableFoldersAreCountedInWalkOrderOnEverySpread) {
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
    fs::permissions(tree.path("p/B/locked"), fs::perms::none, fs::perm_options::replace);
    fs::permissions(tree.path("p/C/deeper/locked"), fs::perms::none, fs::perm_options::replace);
    tree.set_mtime("p/A", 1'000);
    tree.set_mtime("p/B", 2'000);
    tree.set_mtime("p/C", 3'000);  // the latest, so walked last in latest_vs_history

    struct Case {
        std::string_view mode, baseline, compare;
        std::string first;  // the first folder passed over in the order of the walks
    };
    const std::vector<Case> cases = {
        {CompareMode::UNIQUE_NAME, "", "", tree.text("p/B/locked")},
        {CompareMode::LATEST_VS_HISTORY, "", "", tree.text("p/B/locked")},
        {CompareMode::BASELINE_VS_COMPARE, "C", "B", tree.text("p/C/deeper/locked")},
    };
    std::string expected;
    for (const Case& c : cases) {
        for (const Spread spread : SPREADS) {
            expected += std::string(c.mode) + " on " + name_of(spread) + ": 2 unreadable, first " +
                        c.first + "\n";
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
            for (const Spread spread : SPREADS) {
                const DiffResult r = scan(options, spread);
                out += std::string(c.mode) + " on " + name_of(spread) + ": " +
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
        for (const char* dir : {"", "1/", "1/2/", "3/"}) {
            tree.file(std::string("p/") + folder + "/" + dir + "f.txt");
        }
    }
    const Options options{.parent_dir = tree.text("p"), .output_dir = tree.text("out")};
    for (const Spread spread : {Spread{1, 0}, Spread{4, 0}, Spread{1, 8}, Spread{4, 16},
                                Spread{1, 8, ListAhead::after_a_few}}) {
        int calls = 0;  // the predicate is never asked by two threads at once
        scan(options, spread, [&calls] { return ++calls < 0; });
        EXPECT_EQ(calls, 16) << name_of(spread);

        for (const int allowed : {0, 1, 9}) {
            int asked = 0;
            try {
                scan(options, spread, [&] { return ++asked > allowed; });
                ADD_FAILURE() << "no stop after " << allowed << " directories";
            } catch (const CancelledError& e) {
                EXPECT_STREQ(e.what(), "cancelled");
            }
            // One walk at a time asks exactly as the sequential walk does, however many
            // folders were listed ahead.
            if (spread.threads == 1) {
                EXPECT_EQ(asked, allowed + 1) << name_of(spread);
            }
        }
    }
}

}  // namespace
}  // namespace quelvar
