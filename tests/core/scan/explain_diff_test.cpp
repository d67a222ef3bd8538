/*
 * Builds small folder trees in temporary directories, runs explain_diff_on_threads on them and
 * checks which files are copied, which are left out and for what reason. Each test fills a tree,
 * makes its Options with options_of and reads the explanation; verdicts turns the file rows into
 * sorted text that can be compared whole. A row refers to its folder and, when copied, to its
 * candidate by index, so the tests also follow these indices into the folders and the diff's
 * candidates. Subfolder times are set after the files are written, because adding an entry to a
 * folder changes its time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/incremental_core.hpp"
#include "core/scan/compute_diff.hpp"
#include "core/scan/review.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/platform_skip.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::TempTree;

// Every file of an explanation as "folder/rel_path: reason" ("copy" for a copied one),
// sorted, since a folder's listing order is the file system's.
std::vector<std::string> verdicts(const DiffExplanation& explanation) {
    std::vector<std::string> out;
    for (const ExplainedFile& file : explanation.files) {
        // The reason is fetched for copied files too but then dropped, so a note on a copied file
        // does not show in these verdicts.
        const std::string reason = skip_reason_text(explanation, file);
        out.push_back(explanation.folders[file.folder].name + "/" + std::string(file.rel_path) +
                      ": " + (file.copied() ? "copy" : reason));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The baseline and compare names are set in every mode. Trees for the other modes hold no folders
// called base or new, and their expected verdicts do not depend on them.
Options options_of(const TempTree& tree, std::string mode, std::string type = "all",
                   std::string exts = {}) {
    return Options{.parent_dir = tree.text("p"),
                   .output_dir = tree.text("out"),
                   .compare_mode = std::move(mode),
                   .file_type = std::move(type),
                   .custom_exts_csv = std::move(exts),
                   .baseline_folder = "base",
                   .compare_folder = "new"};
}

// One tree and the verdicts it must give. build runs on a fresh TempTree, mode and type go to
// options_of, and expected may stand in any order because the test sorts it.
struct ReasonCase {
    const char* name;
    std::function<void(const TempTree&)> build;
    std::string mode;
    std::string type;
    std::vector<std::string> expected;
};

TEST(ExplainDiffTest, EveryFileGetsItsVerdictAndTheFolderThatDecidesIt) {
    const std::vector<ReasonCase> cases = {
        {"unique names in one, two and three folders",
         [](const TempTree& t) {
             // Letter case and the folders below a subfolder do not matter to a name, so x.jpg,
             // X.JPG and sub/x.jpg are one name in three subfolders: each row names one of the
             // others and counts 2. y.jpg is in two, and its rows name the other without a count.
             t.file("p/a/x.jpg");
             t.file("p/b/X.JPG");
             t.file("p/c/sub/x.jpg");
             t.file("p/b/y.jpg");
             t.file("p/c/y.jpg");
             t.file("p/c/only.jpg");
         },
         "unique_name",
         "all",
         {"a/x.jpg: 文件名也在子文件夹 b 等 2 个其他子文件夹中",
          "b/X.JPG: 文件名也在子文件夹 a 等 2 个其他子文件夹中", "b/y.jpg: 文件名也在子文件夹 c 中",
          "c/only.jpg: copy", "c/sub/x.jpg: 文件名也在子文件夹 a 等 2 个其他子文件夹中",
          "c/y.jpg: 文件名也在子文件夹 b 中"}},
        {"an older copy within one folder",
         [](const TempTree& t) {
             t.file("p/a/1/p.jpg");
             t.file("p/a/2/P.jpg");
             t.set_mtime("p/a/1/p.jpg", 1000);
             t.set_mtime("p/a/2/P.jpg", 2000);
             // A second subfolder without files: it adds no row and shares no name, so the outcome
             // rests on the times 1000 and 2000 within a alone.
             t.dir("p/b");
         },
         "unique_name",
         "all",
         {"a/1/p.jpg: 同一子文件夹中只拷贝最新的同名文件：2/P.jpg", "a/2/P.jpg: copy"}},
        {"latest against history, paths not names",
         [](const TempTree& t) {
             t.file("p/h1/a/B.txt");
             t.file("p/h2/A/b.TXT");
             t.file("p/h2/sub/x.txt");
             // This path is in h1 and in h2 when case is ignored, but the reason names h1 only.
             t.file("p/L/a/b.txt");
             // h2 has an x.txt as well, but under sub/, and in this mode the whole relative path
             // must match, so this one is copied.
             t.file("p/L/x.txt");
             t.file("p/h2/Ärger/Öl.txt");  // beyond ASCII, letter case still ignored
             t.file("p/L/ärger/öL.txt");
             t.set_mtime("p/h1", 1000);
             t.set_mtime("p/h2", 1000);
             t.set_mtime("p/L", 5000);
         },
         "latest_vs_history",
         "all",
         {"L/a/b.txt: 相对路径也在子文件夹 h1 中", "L/x.txt: copy",
          "h1/a/B.txt: 属于历史子文件夹，只拷贝最新子文件夹 L 中的文件",
          "h2/A/b.TXT: 属于历史子文件夹，只拷贝最新子文件夹 L 中的文件",
          "h2/sub/x.txt: 属于历史子文件夹，只拷贝最新子文件夹 L 中的文件",
          "L/ärger/öL.txt: 相对路径也在子文件夹 h2 中",
          "h2/Ärger/Öl.txt: 属于历史子文件夹，只拷贝最新子文件夹 L 中的文件"}},
        {"baseline against compared folder",
         [](const TempTree& t) {
             t.file("p/base/old.jpg");
             t.file("p/new/OLD.jpg");
             t.file("p/new/fresh.jpg");
             // A third folder takes no part in baseline mode: it gets no row, and its fresh.jpg
             // does not keep new/fresh.jpg from being copied.
             t.file("p/other/fresh.jpg");
         },
         "baseline_vs_compare",
         "all",
         {"base/old.jpg: 属于基准子文件夹，只拷贝对比子文件夹 new 中的新文件",
          "new/OLD.jpg: 相对路径在基准子文件夹 base 中已有", "new/fresh.jpg: copy"}},
        {"the file-type filter, before any comparison",
         [](const TempTree& t) {
             t.file("p/a/clip.mov");
             // note.txt is in both subfolders, yet its reason is the filter and not the shared
             // name. The hidden .mov below gets no row at all, although the filter admits its
             // suffix.
             t.file("p/a/note.txt");
             t.file("p/b/note.txt");
             t.file("p/b/.hidden.mov");
         },
         "unique_name",
         "video",
         {"a/clip.mov: copy", "a/note.txt: 不符合文件类型或扩展名筛选",
          "b/note.txt: 不符合文件类型或扩展名筛选"}},
    };
    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        c.build(tree);
        const Options options = options_of(tree, c.mode, c.type);
        const ExplainedDiff explained = explain_diff_on_threads(options, {}, 1);
        std::vector<std::string> expected = c.expected;
        // Sorting is by bytes, so "L/ärger/öL.txt" moves ahead of the "h1" and "h2" rows it is
        // written among.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(verdicts(explained.explanation), expected);
        // Each copied file is its candidate, and nothing else is.
        std::size_t copied = 0;
        for (const ExplainedFile& file : explained.explanation.files) {
            if (!file.copied()) {
                EXPECT_EQ(file.candidate(), NO_INDEX);
                continue;
            }
            ++copied;
            // This must stop the test on failure, since the next line uses the index.
            ASSERT_LT(file.candidate(), explained.diff.candidates.size());
            EXPECT_EQ(explained.diff.candidates[file.candidate()].rel_path, file.rel_path);
        }
        // A candidate without a copied row would leave this count short of the list.
        EXPECT_EQ(copied, explained.diff.candidates.size());
    }
}

TEST(ExplainDiffTest, ExplainingChangesNothingInTheResultOnAnySpread) {
    TempTree tree;
    for (int f = 0; f < 4; ++f) {
        const std::string folder = "p/f" + std::to_string(f) + "/";
        for (int i = 0; i < 30; ++i) {
            // 37 is prime and i stays below it, so the 30 names of a folder never repeat, while
            // any two folders share at least 23. For example n12 is i = 4 in f0 and i = 3 in f1,
            // lying in d1 and d0: the same name at different paths.
            const std::string name = "n" + std::to_string((i * (f + 3)) % 37);
            tree.file(folder + "d" + std::to_string(i % 3) + "/" + name + ".jpg",
                      std::string(static_cast<std::size_t>(i), 'x'));
            // These have the same path in all four folders, so they are shared by name and by path
            // alike.
            tree.file(folder + "t" + std::to_string(i) + ".txt");
        }
        // Hidden entries get no row. The folder counts once and the x.jpg inside it not at all,
        // which gives 2 for each of the 4 folders.
        tree.file(folder + ".hidden/x.jpg");
        tree.file(folder + ".h.jpg");
        tree.set_mtime("p/f" + std::to_string(f), 1000 + f);
    }
    // Candidates are compared position by position, so the same files in another order count as a
    // difference: the order may not depend on how the work is spread.
    const auto same = [](const DiffResult& a, const DiffResult& b) {
        if (a.candidates.size() != b.candidates.size()) return false;
        for (std::size_t i = 0; i < a.candidates.size(); ++i) {
            if (a.candidates[i].source_path != b.candidates[i].source_path ||
                a.candidates[i].source_folder != b.candidates[i].source_folder ||
                a.candidates[i].rel_path != b.candidates[i].rel_path) {
                return false;
            }
        }
        return a.total_files == b.total_files && a.selected_latest == b.selected_latest;
    };
    for (const char* mode : {"unique_name", "latest_vs_history"}) {
        for (const char* type : {"all", "image"}) {
            const Options options = options_of(tree, mode, type);
            const DiffResult plain = IncrementalCore::compute_diff(options);
            for (const auto& [threads, listing] : {std::pair{1U, 0U}, {4U, 0U}, {4U, 8U}}) {
                SCOPED_TRACE(std::string(mode) + " " + type + " on " + std::to_string(threads) +
                             "/" + std::to_string(listing));
                const ExplainedDiff explained =
                    explain_diff_on_threads(options, {}, threads, listing, ListAhead::always);
                EXPECT_TRUE(same(plain, explained.diff));
                // Every file is a row; of the rows, the filter's are the only ones not counted.
                EXPECT_EQ(explained.explanation.files.size(), 4U * 60U);
                const ReviewSummary summary = summarize_review(explained.explanation);
                EXPECT_EQ(summary.total.copied_files, plain.candidates.size());
                // If the filter turns down the 120 .txt files of the 240 rows, for instance,
                // total_files must be 120.
                EXPECT_EQ(summary.total.copied_files + summary.total.skipped_files() -
                              summary.total
                                  .skipped[static_cast<std::size_t>(SkipReason::extension_filter)],
                          plain.total_files);
                // A hidden folder and a hidden file in each subfolder.
                EXPECT_EQ(explained.explanation.hidden_entries, 8U);
            }
        }
    }
}

TEST(ExplainDiffTest, SameNamesWithDifferentSizesAreListedAndEqualSizesAreNot) {
    TempTree tree;
    // Three files share this name over two subfolders, with 5, 20 and 3 bytes, so the warning
    // spans 3 to 20.
    tree.file("p/2024-03/IMG_0001.JPG", "march");
    tree.file("p/2024-07/IMG_0001.JPG", "july, a longer photo");
    tree.file("p/2024-07/sub/img_0001.jpg", "jul");
    tree.file("p/2024-03/IMG_0002.JPG", "same");
    tree.file("p/2024-07/IMG_0002.JPG", "same");
    // The sizes differ here too, but both files are in one subfolder, and that gives no warning.
    tree.file("p/2024-07/IMG_0003.JPG", "one folder only, any size");
    tree.file("p/2024-07/x/IMG_0003.JPG", "?");
    const ExplainedDiff explained = explain_diff_on_threads(options_of(tree, "unique_name"), {}, 2);
    const auto& warnings = explained.explanation.same_name_different_sizes;
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(warnings[0].name, "IMG_0001.JPG");
    EXPECT_EQ(warnings[0].folders, 2U);
    EXPECT_EQ(warnings[0].smallest, 3U);
    EXPECT_EQ(warnings[0].largest, 20U);
}

TEST(ExplainDiffTest, LatestModeGivesEverySubfolderItsTime) {
    TempTree tree;
    tree.file("p/a/x");
    tree.file("p/b/x");
    tree.set_mtime("p/a", 2000);
    tree.set_mtime("p/b", 1000);
    const ExplainedDiff explained =
        explain_diff_on_threads(options_of(tree, "latest_vs_history"), {}, 1);
    EXPECT_EQ(explained.diff.selected_latest, "a");
    const auto& times = explained.explanation.subfolder_times;
    ASSERT_EQ(times.size(), 2U);
    EXPECT_EQ(times[0].name, "a");
    // The time is in nanoseconds: 2000 s times 1'000'000'000.
    EXPECT_EQ(times[0].mtime_ns, 2'000'000'000'000LL);
    EXPECT_EQ(times[1].name, "b");
    EXPECT_EQ(times[1].mtime_ns, 1'000'000'000'000LL);
    // Walked: the history first, then the latest.
    ASSERT_EQ(explained.explanation.folders.size(), 2U);
    EXPECT_EQ(explained.explanation.folders[0].name, "b");
    EXPECT_EQ(explained.explanation.folders[1].name, "a");
}

TEST(ExplainDiffTest, UnreadableFoldersAreEachNamedInWalkOrder) {
    SKIP_ON_WINDOWS("a folder is locked with POSIX permission bits");
    TempTree tree;
    tree.file("p/a/x.jpg");
    tree.file("p/a/locked1/s.jpg");
    tree.file("p/b/locked2/s.jpg");
    tree.file("p/b/y.jpg");
    testing::open_for_everyone(tree.root());
    // The tree is read by an unprivileged user later, so others need read and enter rights on
    // every entry on the way to the locked folders.
    for (const auto& entry : fs::recursive_directory_iterator(tree.root())) {
        fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
    }
    // Locking comes last, as the loop above would otherwise add rights back to the locked folders.
    fs::permissions(tree.path("p/a/locked1"), fs::perms::none, fs::perm_options::replace);
    fs::permissions(tree.path("p/b/locked2"), fs::perms::none, fs::perm_options::replace);
    // Root reads folders whatever their permission bits, so the diff runs without privileges. Its
    // findings come back as a string and are checked outside.
    const std::string result = testing::run_unprivileged([&] {
        const ExplainedDiff explained =
            explain_diff_on_threads(options_of(tree, "unique_name"), {}, 2, 8, ListAhead::always);
        std::string out;
        for (const std::string& folder : explained.explanation.unreadable_folders) {
            out += folder + "|";
        }
        return out;
    });
    // One entry per locked folder, a before b, even though listing is spread over threads and runs
    // ahead.
    EXPECT_EQ(result, tree.text("p/a/locked1") + "|" + tree.text("p/b/locked2") + "|");
}

}  // namespace
}  // namespace quelvar
