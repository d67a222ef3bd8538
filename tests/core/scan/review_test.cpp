/*
 * Builds small folder trees and checks what can be told about a run before anything is copied: the
 * CSV of verdicts, the counts per folder and the paths the copies would end at. The first two
 * tests take an explanation from explain_diff_on_threads and hand it to the CSV writer or the
 * summary. The third goes from options through diff, plan and layout to the paths. The expected
 * figures follow from the file names and lengths set up at the top of each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/copy/final_paths.hpp"
#include "core/copy/plan_paths.hpp"
#include "core/incremental_core.hpp"
#include "core/local_time.hpp"
#include "core/scan/compute_diff.hpp"
#include "core/scan/review.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::TempTree;

TEST(ReviewCsvTest, OneRecordPerFileInTheManifestsEncoding) {
    TempTree tree;
    tree.file("p/a/x.jpg", "12345");
    tree.file("p/b/x.jpg", "1");
    tree.file("p/b/a,b.jpg", "");
    tree.file("p/b/note.txt", "");
    // One shared time lets a single formatted string serve for every row.
    tree.set_mtime("p/a/x.jpg", 1'700'000'000);
    tree.set_mtime("p/b/x.jpg", 1'700'000'000);
    tree.set_mtime("p/b/a,b.jpg", 1'700'000'000);
    tree.set_mtime("p/b/note.txt", 1'700'000'000);
    const ExplainedDiff explained = explain_diff_on_threads(
        Options{.parent_dir = tree.text("p"), .output_dir = tree.text("out"), .file_type = "image"},
        {}, 1);
    const fs::path csv = tree.path("reports/review.csv");  // its folder is made
    write_review_csv(csv, explained.explanation);

    // Formatted by the local clock rather than written out, so the test holds in whichever time
    // zone it runs.
    const std::string time = format_local_time(1'700'000'000, "%Y-%m-%d %H:%M:%S");
    const std::string bytes = testing::read_file(csv);
    // The three leading bytes are the UTF-8 byte order mark.
    const std::string header =
        "\xEF\xBB\xBF"
        "source_folder,rel_path,size,mtime,verdict,reason\r\n";
    // Must stop the test here: with fewer bytes than the header, the substr below would throw.
    ASSERT_TRUE(bytes.starts_with(header));
    // Folder by folder in walk order; within b the listing's own order.
    const std::string a_row = "a,x.jpg,5," + time + ",skip,文件名也在子文件夹 b 中\r\n";
    // Folder a has one file, so its row has a fixed place. The order within b depends on the
    // directory listing, so those rows are searched for anywhere after it.
    EXPECT_EQ(bytes.substr(header.size(), a_row.size()), a_row);
    for (const std::string& row : {
             "b,x.jpg,1," + time + ",skip,文件名也在子文件夹 a 中\r\n",
             "b,\"a,b.jpg\",0," + time + ",copy,\r\n",
             "b,note.txt,0," + time + ",skip,不符合文件类型或扩展名筛选\r\n",
         }) {
        EXPECT_NE(bytes.find(row, header.size() + a_row.size()), std::string::npos) << row;
    }
    // One header, one row for a and three for b make 5, which rules out extra rows and a last
    // record without its line end.
    std::size_t records = 0;
    for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
         at = bytes.find("\r\n", at + 2)) {
        ++records;
    }
    EXPECT_EQ(records, 5U);
}

// Of four files, only y.jpg with its 3 bytes is copied. Both x.jpg files fall to the shared name
// and z.txt to the filter, so 2 + 1 = 3 are skipped.
TEST(ReviewSummaryTest, CountsCopiesWithTheirBytesAndSkipsByReasonPerFolder) {
    TempTree tree;
    tree.file("p/a/x.jpg", "12345");
    tree.file("p/a/y.jpg", "123");
    tree.file("p/b/x.jpg", "1");
    tree.file("p/b/z.txt", "1");
    const ExplainedDiff explained = explain_diff_on_threads(
        Options{.parent_dir = tree.text("p"), .output_dir = tree.text("out"), .file_type = "image"},
        {}, 1);
    const ReviewSummary summary = summarize_review(explained.explanation);
    // The skip counts are an array indexed by the numeric value of the reason.
    const auto skipped = [](const ReviewCounts& counts, SkipReason reason) {
        return counts.skipped[static_cast<std::size_t>(reason)];
    };
    EXPECT_EQ(summary.total.copied_files, 1U);
    EXPECT_EQ(summary.total.copied_bytes, 3U);
    EXPECT_EQ(skipped(summary.total, SkipReason::name_in_other_folders), 2U);
    EXPECT_EQ(skipped(summary.total, SkipReason::extension_filter), 1U);
    EXPECT_EQ(summary.total.skipped_files(), 3U);
    ASSERT_EQ(summary.folders.size(), 2U);
    EXPECT_EQ(summary.folders[0].name, "a");
    EXPECT_EQ(summary.folders[0].counts.copied_files, 1U);
    EXPECT_EQ(summary.folders[1].name, "b");
    EXPECT_EQ(summary.folders[1].counts.copied_files, 0U);
    EXPECT_EQ(summary.folders[1].counts.skipped_files(), 2U);
}

TEST(FinalPathsTest, ForeseenPathsNumberWhatTheOutputFolderAndEarlierItemsTake) {
    TempTree tree;
    tree.file("p/a/x.jpg");
    tree.file("p/a/x_1.jpg");
    tree.file("p/a/sub/y.jpg");
    tree.file("p/b/keep.txt");
    tree.file("out/a/x.jpg");     // taken before the run
    tree.dir("out/a/sub/y.jpg");  // a folder takes a name as well
    const Options options{.parent_dir = tree.text("p"), .output_dir = tree.text("out")};
    const DiffResult diff = IncrementalCore::compute_diff(options);
    const CopyPlan plan = IncrementalCore::build_copy_plan(options, diff);
    const RunLayout layout = layout_of(plan);
    const std::vector<std::string> projected = projected_final_paths(layout);
    const std::vector<std::string> foreseen = foreseen_final_paths(layout);
    // Guards the indexing below.
    ASSERT_EQ(foreseen.size(), 4U);
    // Candidates: a/sub/y.jpg, a/x.jpg, a/x_1.jpg, b/keep.txt.
    EXPECT_EQ(projected[1], tree.text("out/a/x.jpg"));
    // The folder at out/a/sub/y.jpg blocks the name just as a file would.
    EXPECT_EQ(foreseen[0], tree.text("out/a/sub/y_1.jpg"));
    // x.jpg is on disk already, although the projected path above still shows it unnumbered.
    EXPECT_EQ(foreseen[1], tree.text("out/a/x_1.jpg"));
    EXPECT_EQ(foreseen[2], tree.text("out/a/x_1_1.jpg"));  // its own name went to x.jpg
    EXPECT_EQ(foreseen[3], tree.text("out/b/keep.txt"));
    // Nothing was written.
    EXPECT_EQ(testing::tree_listing(tree.path("out")),
              (std::set<std::string>{"a/", "a/sub/", "a/sub/y.jpg/", "a/x.jpg"}));
}

}  // namespace
}  // namespace quelvar
