#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/incremental_core.hpp"
#include "core/scan/compute_diff.hpp"
#include "tests/support/deep_tree.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/open_file_limit.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::TempTree;

// Every file the walk of `root` delivers, a line each, then the count of folders passed over;
// `on_file` is called after each delivery.
std::string walk_all(const fs::path& root, const std::function<void()>& on_file = {}) {
    FileWalk walk = IncrementalCore::_iter_files(root, true, std::nullopt);
    std::string out;
    while (const WalkedFile* file = walk.next()) {
        out += file->rel_path + "\n";
        if (on_file) on_file();
    }
    return out + "unreadable=" + std::to_string(walk.unreadable_folders());
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
}

TEST(WalkLimitsTest, BranchesBelowTheOpenFoldersKeepTheOrderWithFewHandles) {
    // A spine of 60 folders with a file on every level, and side branches deep enough that
    // the walk closes the folder they leave from before it comes back for the rest of it.
    TempTree tree;
    std::string spine;
    for (int level = 0; level < 60; ++level) {
        const std::string number = std::to_string(level);
        tree.file(spine + "f" + number + ".txt");
        if (level % 10 == 3) {
            const std::string side = spine + "side" + number + "/";
            tree.file(side + testing::chain_path("s", 15) + "leaf.txt");
            tree.file(side + "t/" + testing::chain_path("s", 12) + "twig.txt");
        }
        spine += "d/";
    }
    std::string expected;
    for (const std::string& rel : testing::expected_walk_order(tree.root())) expected += rel + "\n";
    expected += "unreadable=0";

    // Open descriptors stay few, far fewer than the 60 levels.
    const std::size_t before = testing::open_descriptor_count();
    std::size_t most = before;
    EXPECT_EQ(
        walk_all(tree.root(), [&] { most = std::max(most, testing::open_descriptor_count()); }),
        expected);
    EXPECT_LE(most - before, 16u);

    // With just two descriptors to spare, the walk lets go of the folders it keeps open and
    // still walks the whole tree.
    const std::string scarce = testing::run_with_open_file_limit(64, [&] {
        if (!testing::leave_spare_descriptors(2)) return std::string("cannot arrange");
        return walk_all(tree.root());
    });
    EXPECT_EQ(scarce, expected);
}

TEST(WalkLimitsTest, SpinesWithSideFoldersFitFewHandlesOnEveryThreadSetting) {
    // Two spines 100 levels deep, four side folders on every level: while the walk goes down
    // a spine, the side folders of every level above still wait to be entered.
    TempTree tree;
    for (const std::string folder : {"A", "B"}) {
        std::string spine = "p/" + folder + "/";
        for (int level = 0; level < 100; ++level) {
            for (const std::string side : {"s1", "s2", "s3", "s4"}) tree.dir(spine + side);
            spine += "d/";
        }
        tree.file(spine + folder + ".txt");
    }
    const Options options{.parent_dir = tree.text("p"), .output_dir = tree.text("out")};
    struct Setting {
        unsigned walks, listing_threads;
        ListAhead ahead;
    };
    const std::vector<Setting> settings = {
        {1, 0, ListAhead::when_slow},   {2, 0, ListAhead::when_slow},
        {4, 8, ListAhead::when_slow},  // as a run has it: listed ahead once folders are slow
        {4, 8, ListAhead::after_a_few}, {2, 8, ListAhead::always},
        {4, 2, ListAhead::always},
    };
    const std::string result = testing::run_with_open_file_limit(64, [&] {
        std::string out;
        for (const Setting& s : settings) {
            const DiffResult r =
                compute_diff_on_threads(options, {}, s.walks, s.listing_threads, s.ahead);
            out += std::to_string(r.candidates.size()) + " candidates, " +
                   std::to_string(r.unreadable_folders) + " unreadable\n";
        }
        return out;
    });
    std::string expected;
    for (std::size_t i = 0; i < settings.size(); ++i) expected += "2 candidates, 0 unreadable\n";
    EXPECT_EQ(result, expected);
}

TEST(WalkLimitsTest, RunningOutOfHandlesFailsTheRunInsteadOfSkippingFolders) {
    TempTree tree;
    tree.file("p/A/sub/a.txt");
    tree.file("p/B/sub/b.txt");
    const Options options{.parent_dir = tree.text("p"), .output_dir = tree.text("out")};
    struct Case {
        std::string_view what;
        std::function<void()> run;
        std::string folder;  // the folder the error must name, when it is known
    };
    const std::vector<Case> cases = {
        {"a walk", [&] { walk_all(tree.path("p/A")); }, tree.text("p/A/sub")},
        {"a scan on one thread", [&] { compute_diff_on_threads(options, {}, 1); },
         tree.text("p/A/sub")},
        // Both walks run at once, and either may meet the limit first: the error is the
        // first walk's, at its root or below it.
        {"a scan on four threads", [&] { compute_diff_on_threads(options, {}, 4); },
         tree.text("p/A")},
        {"a scan with folders listed ahead",
         [&] { compute_diff_on_threads(options, {}, 1, 8, ListAhead::always); },
         tree.text("p/A/sub")},
    };
    for (const Case& c : cases) {
        // One descriptor to spare: the root of a walk opens, a folder below it cannot.
        const std::string error = testing::run_with_open_file_limit(64, [&] {
            // The sanitizer opens a pipe the first time it checks an object of a polymorphic
            // type: the case runs once, and the error is met once (a root whose name is too
            // long to open), while descriptors are plentiful, so that those checks need none
            // later.
            c.run();
            try {
                walk_all(tree.path(std::string(300, 'x')));
            } catch (const fs::filesystem_error& e) {
                const std::string primed = e.what();
            }
            // On four threads the walks that did not fail end with a stop: that error too.
            try {
                compute_diff_on_threads(
                    options, [] { return true; }, 4);
            } catch (const CancelledError&) {
            }
            if (!testing::leave_spare_descriptors(1)) return std::string("cannot arrange");
            try {
                c.run();
            } catch (const fs::filesystem_error& e) {
                return std::string(e.what());
            }
            return std::string("no error");
        });
        EXPECT_NE(error.find("Too many open files"), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.folder), std::string::npos) << c.what << ": " << error;
    }
}

TEST(WalkLimitsTest, DeepTreesGiveTheExactResultInEveryModeOnEveryThreadCount) {
    struct Depth {
        std::size_t levels;
        std::string_view name;
    };
    // 600 levels, then a tree whose paths run to 18,000 bytes, far beyond PATH_MAX.
    const std::string long_name(59, 'n');
    for (const Depth depth : {Depth{600, "d"}, Depth{300, long_name}}) {
        TempTree tree;
        for (const std::string folder : {"A", "B", "C"}) {
            testing::make_chain(tree.path("p/" + folder), depth.name, depth.levels,
                                folder == "C" ? std::vector<std::string>{"same.txt", "own.txt"}
                                              : std::vector<std::string>{"same.txt"});
        }
        tree.set_mtime("p/A", 1'000);
        tree.set_mtime("p/B", 2'000);
        tree.set_mtime("p/C", 3'000);  // the latest
        const std::string deep = testing::chain_path(depth.name, depth.levels);

        struct Mode {
            std::string_view mode;
            std::string_view baseline, compare;
            int files;
        };
        const std::vector<Mode> modes = {{CompareMode::UNIQUE_NAME, "", "", 4},
                                         {CompareMode::LATEST_VS_HISTORY, "", "", 4},
                                         {CompareMode::BASELINE_VS_COMPARE, "A", "C", 3}};
        std::string expected;
        for (const Mode& m : modes) {
            for (const unsigned threads : {1U, 2U, 3U, 4U, 5U}) {
                expected += std::string(m.mode) + " on " + std::to_string(threads) + ": " +
                            std::to_string(m.files) + " files, 0 unreadable; C:<deep>/own.txt " +
                            tree.text("p/C") + "/<deep>/own.txt\n";
            }
        }

        // A tight limit on open files, as four walks at once 600 folders deep never had.
        const std::string result = testing::run_with_open_file_limit(64, [&] {
            std::string out;
            for (const Mode& m : modes) {
                const Options options{.parent_dir = tree.text("p"),
                                      .output_dir = tree.text("out"),
                                      .compare_mode = std::string(m.mode),
                                      .baseline_folder = std::string(m.baseline),
                                      .compare_folder = std::string(m.compare)};
                // 5: four walks, with folders listed ahead by eight threads.
                for (const unsigned threads : {1U, 2U, 3U, 4U, 5U}) {
                    const DiffResult r = threads == 5
                                             ? compute_diff_on_threads(options, {}, 4, 8)
                                             : compute_diff_on_threads(options, {}, threads);
                    std::string line = std::string(m.mode) + " on " + std::to_string(threads) +
                                       ": " + std::to_string(r.total_files) + " files, " +
                                       std::to_string(r.unreadable_folders) + " unreadable;";
                    for (const Candidate& c : r.candidates) {
                        line += " " + c.source_folder + ":" + c.rel_path + " " + c.source_path;
                    }
                    replace_all(line, deep, "<deep>/");
                    out += line + "\n";
                }
            }
            return out;
        });
        EXPECT_EQ(result, expected) << depth.levels << " levels";
    }
}

}  // namespace
}  // namespace quelvar
