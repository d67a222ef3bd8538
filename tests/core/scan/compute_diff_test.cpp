/*
 * Builds small folder trees on disk, runs IncrementalCore::compute_diff over them and checks which
 * files come out as candidates, in what order, with what counts, and which error text a refused
 * setup gives. In most tests the compared subfolders lie below "p" and the output is named "out"
 * beside it, so the output plays no part unless a test moves it. Successful runs go through diff()
 * and rows(), refused ones through error_of(), which turns exceptions into text. Modification
 * times decide the latest folder and the newest copy, so tests set them after the files exist. The
 * path resolution test calls resolve_user_path directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/incremental_core.hpp"
#include "core/paths.hpp"
#include "core/scan/compute_diff.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/platform_skip.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::TempTree;
using Row = std::pair<std::string, std::string>;  // (source_folder, rel_path)

// Keeps the order of the candidates, so comparing the result with a vector checks the sorting as
// well as the selection. Absolute source paths are dropped here and checked on their own where
// they matter.
std::vector<Row> rows(const DiffResult& result) {
    std::vector<Row> out;
    for (const auto& c : result.candidates) out.emplace_back(c.source_folder, c.rel_path);
    return out;
}

// The output folder is a sibling of the parent, so it is neither a subfolder to leave out nor a
// place the run refuses. An exception is not caught here and fails the test; a test that expects
// one uses error_of.
DiffResult diff(const TempTree& tree, std::string mode, std::string baseline = {},
                std::string compare = {}) {
    return IncrementalCore::compute_diff(Options{.parent_dir = tree.text("p"),
                                                 .output_dir = tree.text("out"),
                                                 .compare_mode = std::move(mode),
                                                 .baseline_folder = std::move(baseline),
                                                 .compare_folder = std::move(compare)});
}

// Gives "ok" when compute_diff returns, otherwise a text for the exception. The "cancelled:"
// prefix keeps a stop apart from a failed check, and a filesystem_error becomes a fixed word
// because its own text differs between systems. Other exception types pass through.
std::string error_of(const Options& options, const StopPredicate& stop = {}) {
    try {
        IncrementalCore::compute_diff(options, stop);
    } catch (const CancelledError& e) {
        return std::string("cancelled:") + e.what();
    } catch (const ValueError& e) {
        return e.what();
    } catch (const fs::filesystem_error&) {
        return "filesystem_error";
    }
    return "ok";
}

// Four of the five files drop out: x.jpg and X.JPG are one name once case is ignored, and the two
// y.jpg match although one lies a level deeper.
TEST(UniqueNameTest, NamesInSeveralFoldersAreNeverCandidates) {
    TempTree tree;
    tree.file("p/A/x.jpg");
    tree.file("p/B/X.JPG");
    tree.file("p/A/y.jpg");
    tree.file("p/B/sub/y.jpg");  // names are compared, not paths
    tree.file("p/B/only.txt");
    const DiffResult result = diff(tree, "unique_name");
    EXPECT_EQ(rows(result), (std::vector<Row>{{"B", "only.txt"}}));
    EXPECT_EQ(result.candidates[0].source_path, tree.text("p/B/only.txt"));
    // Counts cover the files ruled out by their names too, not just the single candidate.
    EXPECT_EQ(result.total_files, 5u);
    EXPECT_EQ(result.considered_files, 5u);
    EXPECT_EQ(result.scanned_folders, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(result.parent_dir, tree.text("p"));
    // This mode compares the folders as equals, so no folder is reported as latest, baseline or
    // compared.
    EXPECT_EQ(result.selected_latest, "");
    EXPECT_EQ(result.selected_baseline, "");
    EXPECT_EQ(result.selected_compare, "");
}

// Both copies lie in A, so the name is still unique to one folder; the times 1000 and 2000 then
// decide which path stands for it.
TEST(UniqueNameTest, NewestCopyWithinOneFolderRepresentsTheName) {
    TempTree tree;
    tree.file("p/A/1/p.jpg");
    tree.file("p/A/2/P.jpg");
    // An empty folder is enough to meet the minimum of two subfolders.
    tree.dir("p/B");
    tree.set_mtime("p/A/1/p.jpg", 1000);
    tree.set_mtime("p/A/2/P.jpg", 2000);
    EXPECT_EQ(rows(diff(tree, "unique_name")), (std::vector<Row>{{"A", "2/P.jpg"}}));

    // Equal times: the copy delivered later by the walk wins; the smallest step of time the
    // system keeps more still counts.
    std::vector<std::string> walk_order;
    // Which of the two copies is listed first is up to the file system, so the order is taken from
    // the walk itself instead of being assumed.
    for (const auto& file : IncrementalCore::_iter_files(tree.path("p/A"), true, std::nullopt)) {
        walk_order.push_back(file.rel_path);
    }
    ASSERT_EQ(walk_order.size(), 2u);
    // Both copies now have the time 2000, which leaves the walk order as the tie-break.
    tree.set_mtime("p/A/1/p.jpg", 2000);
    EXPECT_EQ(rows(diff(tree, "unique_name")), (std::vector<Row>{{"A", walk_order[1]}}));
    const std::string& first = walk_order[0];
    // The copy that just lost the tie gets the same second plus one step. It wins now, which it
    // would not if times were compared in whole seconds.
    tree.set_mtime("p/A/" + first, 2000, testing::TIME_STEP_NS);
    EXPECT_EQ(rows(diff(tree, "unique_name")), (std::vector<Row>{{"A", first}}));
}

// The link's target does not exist, so there is no target time to read. Taken as 0, it loses to
// the real file.
TEST(UniqueNameTest, BrokenLinkCountsAsTimeZero) {
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    TempTree tree;
    tree.file("p/A/d1/x.txt");
    // Five seconds after the epoch is just above zero. The link itself was made moments ago, so if
    // its own time counted, d2/x.txt would win.
    tree.set_mtime("p/A/d1/x.txt", 5);
    tree.symlink(tree.text("nowhere"), "p/A/d2/x.txt");
    tree.dir("p/B");
    EXPECT_EQ(rows(diff(tree, "unique_name")), (std::vector<Row>{{"A", "d1/x.txt"}}));
}

TEST(UniqueNameTest, FullUnicodeCaseFolding) {
    TempTree tree;
    tree.file("p/A/\u0130STANBUL.txt");  // İ folds to i + combining dot, not to plain i
    tree.file("p/B/istanbul.txt");
    tree.file("p/A/\u039F\u0394\u039F\u03A3");  // a final capital sigma folds to ς
    tree.file("p/B/\u03BF\u03B4\u03BF\u03C2");
    // The full stop does not end the word for the final sigma rule, which looks past it and finds
    // the letter t.
    tree.file("p/A/\u03A3\u039F\u03A3.txt");  // before ".txt" it is not final: σ
    tree.file("p/B/\u03C3\u03BF\u03C3.txt");
    tree.file("p/A/\u00C9T\u00C9.txt");
    tree.file("p/B/\u00E9t\u00E9.txt");
    EXPECT_EQ(rows(diff(tree, "unique_name")),
              (std::vector<Row>{{"A", "\u0130STANBUL.txt"}, {"B", "istanbul.txt"}}));
}

// The byte E9 followed by a full stop is not valid UTF-8. It has to stay as it is while the ASCII
// letters around it still fold: A's file and CAF\xE9.TXT then rule each other out, and the valid
// UTF-8 name matches neither.
TEST(UniqueNameTest, InvalidUtf8NamesStayDistinct) {
    SKIP_ON_WINDOWS("Windows names are UTF-16: none is invalid UTF-8");
    TempTree tree;
    tree.file("p/A/caf\xE9.txt");      // Latin-1 é
    tree.file("p/B/caf\xC3\xA9.txt");  // UTF-8 é
    tree.file("p/B/CAF\xE9.TXT");      // same as A's apart from letter case
    const DiffResult result = diff(tree, "unique_name");
    EXPECT_EQ(rows(result), (std::vector<Row>{{"B", "caf\xC3\xA9.txt"}}));
}

// Whole relative paths are compared here, unlike in unique_name: a/B.txt is covered by A/b.TXT,
// but sub/x.txt in the history does not cover x.txt at the top of L.
TEST(LatestVsHistoryTest, PathsAreComparedIgnoringCase) {
    TempTree tree;
    tree.file("p/H/A/b.TXT");
    tree.file("p/H/sub/x.txt");
    tree.file("p/L/a/B.txt");
    tree.file("p/L/x.txt");
    tree.file("p/L/new.txt");
    // Not compared with each other, where the disk keeps both.
    const bool both_new = !testing::names_ignore_case(tree.root());
    // On a disk that ignores case this name would be new.txt again, so the expected counts below
    // depend on the disk.
    if (both_new) tree.file("p/L/New.TXT");
    // Folder times are set after the files are made, since adding an entry to a folder changes its
    // modification time.
    tree.set_mtime("p/H", 1000);
    tree.set_mtime("p/L", 2000);
    const DiffResult result = diff(tree, "latest_vs_history");
    EXPECT_EQ(result.selected_latest, "L");
    auto found = rows(result);
    ASSERT_EQ(found.size(), both_new ? 3u : 2u);
    // The order of new.txt and New.TXT is left open; x.txt sorts after both.
    EXPECT_EQ(found.back(), Row("L", "x.txt"));
    EXPECT_EQ(result.total_files, both_new ? 6u : 5u);
}

// Both names lead to one folder. If "real" counted as history for "zlink", its a.txt would cover
// the same file seen through the link and no candidate would be left.
TEST(LatestVsHistoryTest, LinkToTheLatestFolderIsNotHistory) {
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    TempTree tree;
    tree.file("p/real/a.txt");
    tree.symlink("real", "p/zlink");
    tree.set_mtime("p/real", 2000);
    const DiffResult result = diff(tree, "latest_vs_history");
    EXPECT_EQ(result.scanned_folders, (std::vector<std::string>{"real", "zlink"}));
    // Equal times through the link: the greater name wins, and the history is empty.
    EXPECT_EQ(result.selected_latest, "zlink");
    EXPECT_EQ(rows(result), (std::vector<Row>{{"zlink", "a.txt"}}));
    // The path goes through the link's name and is not replaced by its target.
    EXPECT_EQ(result.candidates[0].source_path, tree.text("p/zlink/a.txt"));
}

// shared.jpg is in both visible folders and so is never a candidate; the one row left shows which
// folder was taken as the latest.
TEST(LatestVsHistoryTest, ANamedLatestFolderIsComparedAgainstAllTheOthers) {
    TempTree tree;
    tree.file("p/2023-06/old.jpg");
    tree.file("p/2023-06/shared.jpg");
    tree.file("p/2023-12/dec.jpg");
    tree.file("p/2023-12/shared.jpg");
    tree.file("p/.hidden/h.jpg");
    tree.set_mtime("p/2023-06", 3000);  // touched last, though older by name
    tree.set_mtime("p/2023-12", 2000);
    Options options{.parent_dir = tree.text("p"),
                    .output_dir = tree.text("out"),
                    .compare_mode = "latest_vs_history"};
    const DiffResult by_time = IncrementalCore::compute_diff(options);
    EXPECT_EQ(by_time.selected_latest, "2023-06");
    EXPECT_FALSE(by_time.latest_given);
    EXPECT_EQ(rows(by_time), (std::vector<Row>{{"2023-06", "old.jpg"}}));

    // Blanks around the name are trimmed, and the result reports the trimmed name. The given name
    // also overrides the folder times, by which 2023-06 would win.
    options.latest_folder = " 2023-12 ";
    const DiffResult named = IncrementalCore::compute_diff(options);
    EXPECT_EQ(named.selected_latest, "2023-12");
    EXPECT_TRUE(named.latest_given);
    EXPECT_EQ(rows(named), (std::vector<Row>{{"2023-12", "dec.jpg"}}));

    // Only a compared subfolder can be named: not a missing one, not a path, not one that
    // the hidden rule leaves out.
    for (const char* name : {"2024-01", "../p/2023-12", "2023-12/", ".hidden"}) {
        options.latest_folder = name;
        // The message says that the given latest subfolder is invalid. "../p/2023-12" and
        // "2023-12/" would lead to a real folder, so it is their form that is refused.
        EXPECT_EQ(error_of(options), "指定的最新子文件夹无效") << name;
    }
}

// The three names in L also exist in H, so nothing is left to copy, yet both walks count: 7 + 3 =
// 10.
TEST(LatestVsHistoryTest, CountsIncludeEveryWalk) {
    TempTree tree;
    for (int i = 0; i < 7; ++i) tree.file("p/H/h" + std::to_string(i) + ".txt");
    for (int i = 0; i < 3; ++i) tree.file("p/L/h" + std::to_string(i) + ".txt");
    // Time 1 makes H the older folder; L keeps the time of its creation and is the latest.
    tree.set_mtime("p/H", 1);
    const DiffResult result = diff(tree, "latest_vs_history");
    EXPECT_TRUE(result.candidates.empty());
    EXPECT_EQ(result.total_files, 10u);
    EXPECT_EQ(result.considered_files, 10u);
}

// Four visible files exist: a.jpg, sub/b.MOV, c.jpg and README. In every case the delivered and
// the filtered-out counts add up to these four, and the hidden file is in neither.
TEST(FilterCountTest, FilesTheExtensionFilterLeftOutAreCountedInEveryMode) {
    TempTree tree;
    tree.file("p/A/a.jpg");
    tree.file("p/A/sub/b.MOV");
    tree.file("p/A/.hidden.jpg");  // left out as hidden, not by the filter
    tree.file("p/B/c.jpg");
    tree.file("p/B/README");
    // Makes B the latest folder for the latest_vs_history case.
    tree.set_mtime("p/A", 1);
    struct Case {
        const char* mode;
        const char* exts;
        std::uint64_t delivered;
        std::uint64_t filtered_out;
    };
    // With "jpg" two files are delivered, while b.MOV and README, which has no extension, are
    // filtered out. An empty list means no filter.
    const Case cases[] = {
        {"unique_name", "png", 0, 4},
        {"latest_vs_history", "png", 0, 4},
        {"baseline_vs_compare", "png", 0, 4},
        {"unique_name", "jpg", 2, 2},
        {"unique_name", "", 4, 0},
    };
    // The same options serve all three modes; the folder names A and B are there for the baseline
    // case.
    for (const Case& c : cases) {
        const Options options{
            .parent_dir = tree.text("p"),
            .output_dir = tree.text("out"),
            .compare_mode = c.mode,
            .custom_exts_csv = c.exts,
            .baseline_folder = "A",
            .compare_folder = "B",
        };
        // A scan that explains itself walks without the filter and applies it to the rows:
        // it counts the same.
        for (const DiffResult& result : {IncrementalCore::compute_diff(options),
                                         explain_diff_on_threads(options, {}, 2).diff}) {
            EXPECT_EQ(result.total_files, c.delivered) << c.mode << " " << c.exts;
            EXPECT_EQ(result.filtered_out_files, c.filtered_out) << c.mode << " " << c.exts;
        }
    }
}

// The minimum of two listed subfolders does not apply in this mode, as both folders are named
// outright.
TEST(BaselineVsCompareTest, WorksWithAnyNumberOfListedFolders) {
    TempTree tree;
    tree.file("p/.base/a.txt");
    tree.file("p/.cmp/a.TXT");
    tree.file("p/.cmp/b.txt");
    // The names carry a space, a tab and the ideographic space U+3000 at their ends, all of which
    // have to be trimmed before the folders are found.
    const DiffResult result = diff(tree, "baseline_vs_compare", " .base\u3000", "\t.cmp ");
    EXPECT_TRUE(result.scanned_folders.empty());  // hidden folders are not listed, but compared
    EXPECT_EQ(result.selected_baseline, ".base");
    EXPECT_EQ(result.selected_compare, ".cmp");
    EXPECT_EQ(rows(result), (std::vector<Row>{{".cmp", "b.txt"}}));
    EXPECT_EQ(result.candidates[0].source_path, tree.text("p/.cmp/b.txt"));
    // One file in the baseline and two in the compared folder; a.TXT counts although a.txt covers
    // it.
    EXPECT_EQ(result.total_files, 3u);
}

TEST(CandidateOrderTest, SortedByLowerCasedFolderThenPath) {
    TempTree tree;
    for (const char* rel : {"p/b/a-b.txt", "p/A/c.txt", "p/A/a0.txt", "p/A/a/b.txt", "p/A/a.txt",
                            "p/A/Z.txt", "p/A/10.txt", "p/A/9.txt"}) {
        tree.file(rel);
    }
    // Order goes by the bytes of the lower-cased text: "10" comes before "9" because digits are
    // not read as numbers, and a.txt, a/b.txt, a0.txt follow from '.' < '/' < '0'. Z.txt sorts as
    // z.txt, after c.txt, and folder A comes before b.
    EXPECT_EQ(rows(diff(tree, "unique_name")), (std::vector<Row>{{"A", "10.txt"},
                                                                 {"A", "9.txt"},
                                                                 {"A", "a.txt"},
                                                                 {"A", "a/b.txt"},
                                                                 {"A", "a0.txt"},
                                                                 {"A", "c.txt"},
                                                                 {"A", "Z.txt"},
                                                                 {"b", "a-b.txt"}}));
}

TEST(CandidateOrderTest, PathsThatBeginAlikeAreSortedByWhatFollows) {
    // Paths of one folder often share their first 16 or 32 bytes and more; one may be where
    // another goes on, and letter case and non-ASCII letters may come after the shared part.
    TempTree tree;
    // This name is 39 bytes long, so its three paths first differ beyond byte 32.
    // "DCIM/100CANON/IMG_" is 18 bytes long and does the same for byte 16.
    const std::string long_name = "a_very_long_folder_name_beyond_32_bytes";
    for (const std::string& rel :
         std::vector<std::string>{"DCIM/100CANON/IMG_0002.JPG", "DCIM/100CANON/img_0010.jpg",
                                  "DCIM/100CANON/IMG_0001.JPG", "DCIM/100CANON/sub/IMG_0003.JPG",
                                  "DCIM/100CANON/IMG_\u00c4.JPG", "DCIM/100CANON/IMG_00010.JPG",
                                  "DCIM/100CANON/IMG_000.JPG", long_name + "/zz.txt",
                                  long_name + ".txt", long_name + "/ZY.txt"}) {
        tree.file("p/A/" + rel);
    }
    tree.file("p/B/other.txt");
    // The closest cases are decided right after the shared part: IMG_000.JPG precedes IMG_0001.JPG
    // since '.' < '1', and IMG_0001.JPG precedes IMG_00010.JPG since '.' < '0'. The non-ASCII
    // letter sorts after the digits.
    EXPECT_EQ(rows(diff(tree, "unique_name")),
              (std::vector<Row>{{"A", long_name + ".txt"},
                                {"A", long_name + "/ZY.txt"},
                                {"A", long_name + "/zz.txt"},
                                {"A", "DCIM/100CANON/IMG_000.JPG"},
                                {"A", "DCIM/100CANON/IMG_0001.JPG"},
                                {"A", "DCIM/100CANON/IMG_00010.JPG"},
                                {"A", "DCIM/100CANON/IMG_0002.JPG"},
                                {"A", "DCIM/100CANON/img_0010.jpg"},
                                {"A", "DCIM/100CANON/IMG_\u00c4.JPG"},
                                {"A", "DCIM/100CANON/sub/IMG_0003.JPG"},
                                {"B", "other.txt"}}));
}

// Several cases break more than one rule at once; the message that comes back shows which check
// ran first.
TEST(ComputeDiffErrorsTest, ChecksRunInOrderWithExactMessages) {
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    TempTree tree;
    tree.file("p/A/x.txt");
    tree.file("p/B/y.txt");
    tree.file("p/.h/z.txt");
    // Here "one" is a parent with a single subfolder, "only", for the cases on the minimum of two.
    tree.file("one/only/x.txt");
    tree.file("afile.txt");
    tree.symlink(tree.text("p"), "plink");
    auto run = [&](std::string parent, std::string mode, std::string base = {},
                   std::string cmp = {}) {
        return error_of(Options{.parent_dir = std::move(parent),
                                .output_dir = tree.text("out"),
                                .compare_mode = std::move(mode),
                                .baseline_folder = std::move(base),
                                .compare_folder = std::move(cmp)});
    };
    // The run has already happened when a Case is built: result holds the text from error_of, not
    // an input.
    struct Case {
        const char* label;
        std::string result;
        std::string expected;
    };
    // The order seen here: the parent must be a folder, then the mode must be known, then two
    // subfolders are needed outside baseline mode. In baseline mode blank names are refused first,
    // then equal names, then an invalid baseline, then an invalid compare folder. "A" against "a"
    // passes the equality check, which minds case, and fails as a compare folder.
    const Case cases[] = {
        {"missing parent", run(tree.text("nope"), "unique_name"), "父文件夹不存在或不是目录"},
        {"parent is a file", run(tree.text("afile.txt"), "unique_name"),
         "父文件夹不存在或不是目录"},
        {"parent is a link to a folder", run(tree.text("plink"), "unique_name"), "ok"},
        {"one folder, unique", run(tree.text("one"), "unique_name"),
         "需要至少 2 个子文件夹进行比较"},
        {"one folder, latest", run(tree.text("one"), "latest_vs_history"),
         "需要至少 2 个子文件夹进行比较"},
        {"one folder, baseline names checked", run(tree.text("one"), "baseline_vs_compare"),
         "请在界面中选择基准文件夹与对比文件夹"},
        {"unknown mode skips the count test", run(tree.text("one"), "nonsense"), "未知比较模式"},
        {"unknown mode", run(tree.text("p"), "nonsense"), "未知比较模式"},
        {"blank compare name", run(tree.text("p"), "baseline_vs_compare", "A", " \u3000"),
         "请在界面中选择基准文件夹与对比文件夹"},
        {"equal after trimming", run(tree.text("p"), "baseline_vs_compare", " A ", "A"),
         "基准文件夹与对比文件夹不能相同"},
        {"case differs is not equal", run(tree.text("p"), "baseline_vs_compare", "A", "a"),
         "对比文件夹无效"},
        {"missing baseline first", run(tree.text("p"), "baseline_vs_compare", "X", "Y"),
         "基准文件夹无效"},
        {"missing compare", run(tree.text("p"), "baseline_vs_compare", "A", "Y"), "对比文件夹无效"},
        {"baseline is a file", run(tree.text("p"), "baseline_vs_compare", "A/x.txt", "B"),
         "基准文件夹无效"},
        {"hidden folder can be named", run(tree.text("p"), "baseline_vs_compare", ".h", "B"), "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.label;
}

// The folders "outside" and "A/inner" really exist, so a plain test for existence would let them
// through. A name has to stand for a direct subfolder of the parent.
TEST(ComputeDiffErrorsTest, NamesThatAreNotOnePlainFolderAreRejected) {
    TempTree tree;
    tree.file("p/A/x.txt");
    tree.file("p/B/y.txt");
    tree.file("p/A/inner/z.txt");
    tree.file("outside/w.txt");
    struct Case {
        std::string baseline;
        std::string compare;
        const char* expected;
    };
    // Each row has one bad name next to a valid one, so the message also tells which of the two
    // was refused. "B/" shows that a trailing slash is not trimmed the way blanks are.
    const Case cases[] = {
        {"../outside", "B", "基准文件夹无效"}, {tree.text("outside"), "B", "基准文件夹无效"},
        {"A/inner", "B", "基准文件夹无效"},    {"A\\inner", "B", "基准文件夹无效"},
        {".", "B", "基准文件夹无效"},          {"..", "B", "基准文件夹无效"},
        {"A", "../outside", "对比文件夹无效"}, {"A", tree.text("outside"), "对比文件夹无效"},
        {"A", "..", "对比文件夹无效"},         {"A", "B/", "对比文件夹无效"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(Options{.parent_dir = tree.text("p"),
                                   .output_dir = tree.text("out"),
                                   .compare_mode = "baseline_vs_compare",
                                   .baseline_folder = c.baseline,
                                   .compare_folder = c.compare}),
                  c.expected)
            << c.baseline << " | " << c.compare;
    }
}

// The stop predicate asks to stop from its first call. With a parent that does not exist the
// check's message still wins; with a valid tree the same predicate ends the run as cancelled.
TEST(ComputeDiffErrorsTest, StopNeverHidesAFailedCheck) {
    TempTree tree;
    tree.file("p/A/x.txt");
    tree.dir("p/B");
    const auto stop = [] { return true; };
    EXPECT_EQ(
        error_of(Options{.parent_dir = tree.text("missing"), .output_dir = tree.text("out")}, stop),
        "父文件夹不存在或不是目录");
    EXPECT_EQ(error_of(Options{.parent_dir = tree.text("p"), .output_dir = tree.text("out")}, stop),
              "cancelled:cancelled");
}

// The trailing slash on the output path must not keep it from being recognised as the subfolder
// "out".
TEST(OutputFolderTest, ImmediateSubfolderIsLeftOutOfTheComparison) {
    TempTree tree;
    tree.file("p/A/x.txt");
    tree.file("p/B/y.txt");
    tree.file("p/out/old.txt");
    const DiffResult result = IncrementalCore::compute_diff(
        Options{.parent_dir = tree.text("p"), .output_dir = tree.text("p/out/")});
    EXPECT_EQ(result.scanned_folders, (std::vector<std::string>{"A", "B"}));
    // old.txt in the output folder is not counted either.
    EXPECT_EQ(result.total_files, 2u);

    // It does not count towards the two folders needed.
    TempTree single;
    // Were "out" counted, A and "out" would make two folders and the run would go ahead.
    single.file("p/A/x.txt");
    single.dir("p/out");
    EXPECT_EQ(error_of(Options{.parent_dir = single.text("p"), .output_dir = single.text("p/out")}),
              "需要至少 2 个子文件夹进行比较");
}

TEST(OutputFolderTest, OutputInsideWhatTheRunReadsIsRejected) {
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    TempTree tree;
    tree.file("p/A/x.txt");
    tree.file("p/B/y.txt");
    tree.file("p/C/z.txt");
    tree.file("p/.hidden/w.txt");
    tree.file("elsewhere/v.txt");
    tree.symlink(tree.text("elsewhere"), "p/linked");
    // The text says that the output folder can be neither the parent itself nor inside a subfolder
    // that takes part in the comparison.
    const std::string refused = "输出目录不能是父文件夹本身，也不能位于参与比较的子文件夹内";
    struct Case {
        const char* label;
        std::string output;
        std::string mode;
        std::string expected;
    };
    // What counts as inside depends on the mode: p/C/out is accepted in baseline mode, which reads
    // A and B alone. The linked case needs the link's target, as "elsewhere" is not below p by its
    // path. "p2" starts with the letters of "p", so a comparison of bare text without regard to
    // the separator would refuse it.
    const Case cases[] = {
        {"the parent itself", tree.text("p"), "unique_name", refused},
        {"the parent with a trailing slash", tree.text("p") + "/", "latest_vs_history", refused},
        {"inside a listed subfolder", tree.text("p/A/out"), "unique_name", refused},
        {"inside a linked subfolder's target", tree.text("elsewhere/out"), "latest_vs_history",
         refused},
        {"inside the compare folder", tree.text("p/B/out"), "baseline_vs_compare", refused},
        {"inside a folder baseline mode does not read", tree.text("p/C/out"), "baseline_vs_compare",
         "ok"},
        {"inside an unlisted hidden folder", tree.text("p/.hidden/out"), "unique_name", "ok"},
        {"a sibling whose name extends the parent's", tree.text("p2"), "unique_name", "ok"},
        {"above the parent", tree.root().string(), "unique_name", "ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(Options{.parent_dir = tree.text("p"),
                                   .output_dir = c.output,
                                   .compare_mode = c.mode,
                                   .baseline_folder = "A",
                                   .compare_folder = "B"}),
                  c.expected)
            << c.label;
    }
    // A failed check comes first.
    EXPECT_EQ(error_of(Options{.parent_dir = tree.text("p"),
                               .output_dir = tree.text("p/A"),
                               .compare_mode = "baseline_vs_compare",
                               .baseline_folder = "A",
                               .compare_folder = "missing"}),
              "对比文件夹无效");
}

// The folder "nx" does not exist, so "nx/.." has to cancel out before the link after it can be
// followed: p/nx/../L/out becomes p/L/out and then p/A/out. In the second call q/nx/../pl becomes
// q/pl and then p.
TEST(OutputFolderTest, LinkReachedThroughAMissingFolderIsResolved) {
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    TempTree tree;
    tree.file("p/A/x.txt");
    tree.file("p/B/y.txt");
    tree.symlink(tree.text("p/A"), "p/L");
    tree.symlink(tree.text("p"), "q/pl");
    tree.dir("p/out");
    // Written through the link, the output would land in compared folder A.
    EXPECT_EQ(
        error_of(Options{.parent_dir = tree.text("p"), .output_dir = tree.text("p/nx/../L/out")}),
        "输出目录不能是父文件夹本身，也不能位于参与比较的子文件夹内");
    // The parent is p itself, so its subfolder "out" is the output, left out of the comparison.
    EXPECT_EQ(
        error_of(Options{.parent_dir = tree.text("q/nx/../pl"), .output_dir = tree.text("p/out")}),
        "ok");
}

TEST(PathResolutionTest, UserFoldersAreExpandedAndResolved) {
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    TempTree tree;
    tree.dir("real/sub");
    tree.symlink(tree.text("real"), "link");
    EXPECT_EQ(resolve_user_path(tree.text("link/sub/../sub/.")),
              resolve_path(tree.path("real/sub")));
    // Neither "missing" nor "x" exists. The link is still followed, and the part after it is
    // tidied as text.
    EXPECT_EQ(resolve_user_path(tree.text("link/missing/../x")), tree.path("real/x"));
    // An empty path stands for the current folder.
    EXPECT_EQ(resolve_user_path(""), fs::current_path());
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    // "~" is replaced by HOME, and the folder below it need not exist.
    EXPECT_EQ(resolve_user_path("~/quelvar-no-such-folder"),
              resolve_path(fs::path(home) / "quelvar-no-such-folder"));
    // A loop resolves lexically instead of failing.
    tree.symlink("loop2", "loop1");
    // The two links point at each other, so following them would never end; the path is expected
    // back with "loop1" still in it.
    tree.symlink("loop1", "loop2");
    EXPECT_EQ(resolve_user_path(tree.text("loop1/x")), tree.path("loop1/x"));
}

// Puts awkward names, links that loop, a broken link and a folder that cannot be opened into one
// tree; the scan has to finish and report the rest.
TEST(ComputeDiffRobustnessTest, SurvivesLoopsUnreadableAndOddNames) {
    SKIP_ON_WINDOWS("a folder is locked with POSIX permission bits");
    TempTree tree;
    tree.file("p/A/a,b.txt");
    tree.file("p/A/q\"uote.txt");
    tree.file("p/A/line\nbreak.txt");
    tree.file("p/A/照片.JPG");
    tree.file("p/B/照片.jpg");
    tree.symlink("..", "p/A/up");  // a loop through the parent
    tree.symlink(tree.text("p/B"), "p/B/self");
    tree.symlink(tree.text("gone"), "p/B/broken");
    tree.file("p/B/locked/secret.txt");
    testing::open_for_everyone(tree.root());
    for (const auto& entry : fs::recursive_directory_iterator(tree.root())) {
        // Links are skipped because fs::permissions follows them, and the broken one has no target
        // to change.
        if (!entry.is_symlink()) {
            fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec,
                            fs::perm_options::add);
        }
    }
    // Has to come after the loop above, which walks into this folder and would add read and search
    // rights to it again.
    fs::permissions(tree.path("p/B/locked"), fs::perms::none, fs::perm_options::replace);
    // Permission bits do not hold back root, who would read the locked folder and count secret.txt
    // as a seventh file. The lambda packs the count and the rows into one string, and the check is
    // made on that string outside it.
    const std::string result = testing::run_unprivileged([&] {
        const DiffResult r = IncrementalCore::compute_diff(
            Options{.parent_dir = tree.text("p"), .output_dir = tree.text("out")});
        std::string out = std::to_string(r.total_files) + ":";
        for (const auto& c : r.candidates) out += c.source_folder + "/" + c.rel_path + "|";
        return out;
    });
    // The six files are four in A plus 照片.jpg and the broken link in B. The two 照片 files match
    // once case is ignored, which leaves four candidates. The folder links "up" and "self" are
    // neither entered nor counted.
    EXPECT_EQ(result, "6:A/a,b.txt|A/line\nbreak.txt|A/q\"uote.txt|B/broken|");
}

}  // namespace
}  // namespace quelvar
