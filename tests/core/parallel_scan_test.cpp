#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/incremental_core.hpp"
#include "core/scan_threads.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::TempTree;

// Everything a result says, one field per line.
std::string describe(const DiffResult& r) {
    std::string out = r.compare_mode + "\n" + r.parent_dir + "\n" + r.selected_baseline + "\n" +
                      r.selected_compare + "\n" + r.selected_latest + "\n";
    for (const std::string& name : r.scanned_folders) out += name + "|";
    out += "\n" + std::to_string(r.total_files) + " " + std::to_string(r.considered_files) + "\n";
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
    const std::vector<std::string> folders = {"A", "a", "B", "Data", "data", ".hidden", "Ünï",
                                              "z"};
    const std::vector<std::string> shared = {"x.jpg", "X.JPG", "y.txt", "Y.txt",  "Ä.png",
                                             "ä.PNG", ".env",  "notes.", "README"};
    const std::vector<std::string> own = {"p.jpg", "P.jpg", "q.txt", "Straße.png", "r.mp4"};
    const std::vector<std::string> dirs = {"", "", "sub/", "Sub/", "sub/deep/", ".cache/", "é/"};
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

TEST(ParallelScanTest, EveryThreadCountGivesTheSequentialResult) {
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
                        const std::string sequential =
                            describe(compute_diff_on_threads(options, {}, 1));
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
            if (with_candidates < 8) out += "too few cases with candidates\n";
            return out;
        });
        EXPECT_EQ(differences, "") << "seed " << seed;
    }
}

TEST(ParallelScanTest, StopEndsTheScanAndIsAskedOncePerDirectoryEntered) {
    TempTree tree;
    for (const char* folder : {"A", "B", "C", "D"}) {
        for (const char* dir : {"", "1/", "1/2/", "3/"}) {
            tree.file(std::string("p/") + folder + "/" + dir + "f.txt");
        }
    }
    const Options options{.parent_dir = tree.text("p"), .output_dir = tree.text("out")};
    for (const unsigned threads : {1U, 4U}) {
        int calls = 0;  // the predicate is never asked by two threads at once
        compute_diff_on_threads(options, [&calls] { return ++calls < 0; }, threads);
        EXPECT_EQ(calls, 16) << threads << " threads";

        for (const int allowed : {0, 1, 9}) {
            int asked = 0;
            try {
                compute_diff_on_threads(options, [&] { return ++asked > allowed; }, threads);
                ADD_FAILURE() << "no stop after " << allowed << " directories";
            } catch (const CancelledError& e) {
                EXPECT_STREQ(e.what(), "cancelled");
            }
        }
    }
}

}  // namespace
}  // namespace quelvar
