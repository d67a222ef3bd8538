/*
 * Builds small folder trees on disk and checks which size warnings a scan reports when files are
 * left out because another file has the same name or path. A table pairs each tree with a compare
 * mode and the expected counts and example. One loop runs every entry through both the plain diff
 * and the explained one, so the two must agree with the table and hence with each other. A
 * separate test covers matching by content, where no warning is expected.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/scan/compute_diff.hpp"
#include "tests/support/temp_tree.hpp"

namespace quelvar {
namespace {

using testing::TempTree;

// The baseline and compare folders are filled in for every mode, though only the baseline tree
// creates "base" and "new".
Options options_of(const TempTree& tree, std::string mode) {
    return Options{.parent_dir = tree.text("p"),
                   .output_dir = tree.text("out"),
                   .compare_mode = std::move(mode),
                   .baseline_folder = "base",
                   .compare_folder = "new"};
}

// `build` fills an empty tree, and `expected` names only the fields that should change: the rest
// stay at their defaults.
struct WarningCase {
    const char* name;
    std::function<void(const TempTree&)> build;
    std::string mode;
    SizeWarnings expected;
};

// A run nobody reviewed warns of exactly what a review of the same tree warns of: the sizes
// it reads of repeated names and left-out paths give the review's counts and examples.
TEST(SizeWarningsTest, ARunWarnsOfWhatItsReviewWarnsOf) {
    const std::vector<WarningCase> cases = {
        {"same names of other sizes across folders, the example first in lower-cased order",
         [](const TempTree& t) {
             // Three names in two folders each leave out 6 files. Only the two IMG names differ in
             // size (5 and 12 bytes, 3 and 5), giving 4. IMG_0002 is written first, yet IMG_0001
             // is the example; its copy in "b/" still matches, since folders play no part here.
             t.file("p/2024-03/IMG_0002.JPG", "march");
             t.file("p/2024-07/img_0002.jpg", "july, longer");
             t.file("p/2024-03/b/IMG_0001.JPG", "one");
             t.file("p/2024-07/IMG_0001.JPG", "other");
             t.file("p/2024-03/same.jpg", "same");
             t.file("p/2024-07/same.jpg", "same");
             t.file("p/2024-07/only.jpg", "x");
         },
         "unique_name",
         {.same_names_left_out = 6,
          .same_names_of_other_sizes = 4,
          .same_names_example = "IMG_0001.JPG"}},
        {"a name once in one folder and twice in another: every copy counts",
         [](const TempTree& t) {
             // Sizes are 1, 1 and 2 bytes: one odd copy makes all three count, the two equal ones
             // included.
             t.file("p/a/x.jpg", "1");
             t.file("p/b/x.jpg", "1");
             t.file("p/b/sub/x.jpg", "22");
             t.file("p/c/y.jpg", "y");
         },
         "unique_name",
         {.same_names_left_out = 3, .same_names_of_other_sizes = 3, .same_names_example = "x.jpg"}},
        {"a name whose first copies agree in size and whose last does not",
         [](const TempTree& t) {
             // The odd size comes last, so comparing just the first two or three copies would miss
             // it.
             t.file("p/a/x.jpg", "1");
             t.file("p/b/x.jpg", "1");
             t.file("p/c/x.jpg", "1");
             t.file("p/d/x.jpg", "22");
             t.file("p/d/y.jpg", "y");
         },
         "unique_name",
         {.same_names_left_out = 4, .same_names_of_other_sizes = 4, .same_names_example = "x.jpg"}},
        {"copies within one folder: those of other sizes than the newest",
         [](const TempTree& t) {
             // The newest copy, 2/p.jpg, has 6 bytes. "olders" has 6 too, so its different text
             // goes unnoticed; only "old", with 3, counts.
             t.file("p/a/1/p.jpg", "old");
             t.file("p/a/2/p.jpg", "newest");
             t.file("p/a/3/p.jpg", "newest");
             t.file("p/a/4/p.jpg", "olders");
             t.set_mtime("p/a/1/p.jpg", 1000);
             t.set_mtime("p/a/2/p.jpg", 3000);
             t.set_mtime("p/a/3/p.jpg", 2000);
             t.set_mtime("p/a/4/p.jpg", 1500);
             t.file("p/a/q.jpg", "q");
             t.file("p/a/5/q.jpg", "q");
             t.file("p/b/r.jpg");
         },
         "unique_name",
         {.newer_copies_of_other_sizes = 1, .newer_copies_example = "1/p.jpg"}},
        {"equal sizes everywhere: nothing to warn of, though files are left out",
         [](const TempTree& t) {
             t.file("p/a/x.jpg", "same");
             t.file("p/b/X.JPG", "same");
         },
         "unique_name",
         {.same_names_left_out = 2}},
        {"latest: paths left out whose file in the history differs in size",
         [](const TempTree& t) {
             // A.TXT pairs with a.txt despite its case: 7 bytes against 3. d.txt has the 5 bytes
             // of the 2022 copy but not the 10 of the 2023 one, and is not counted.
             t.file("p/2023/a.txt", "old");
             t.file("p/2023/B/c.txt", "same");
             t.file("p/2022/d.txt", "first");
             t.file("p/2023/d.txt", "second one");
             t.file("p/2024/A.TXT", "changed");
             t.file("p/2024/b/c.txt", "same");
             t.file("p/2024/d.txt", "first");
             t.file("p/2024/new.txt", "new");
             // Folder times are set last, because creating an entry in a folder updates that
             // folder's own time.
             t.set_mtime("p/2022", 1000);
             t.set_mtime("p/2023", 2000);
             t.set_mtime("p/2024", 3000);
         },
         "latest_vs_history",
         {.same_paths_left_out = 3, .same_paths_of_other_sizes = 1, .same_paths_example = "A.TXT"}},
        {"baseline: a changed file and an unchanged one",
         [](const TempTree& t) {
             // The readme grows from 2 bytes to 9. added.c has no counterpart in the baseline, so
             // it is not among the 2 left out.
             t.file("p/base/x/readme.md", "v1");
             t.file("p/base/keep.c", "same");
             t.file("p/new/x/readme.md", "version 2");
             t.file("p/new/keep.c", "same");
             t.file("p/new/added.c", "new");
         },
         "baseline_vs_compare",
         {.same_paths_left_out = 2,
          .same_paths_of_other_sizes = 1,
          .same_paths_example = "x/readme.md"}},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        c.build(tree);
        const Options options = options_of(tree, c.mode);
        for (const unsigned threads : {1U, 4U}) {
            const DiffResult run = compute_diff_on_threads(options, {}, threads);
            const ExplainedDiff review = explain_diff_on_threads(options, {}, threads);
            EXPECT_EQ(run.size_warnings, c.expected) << threads << " threads";
            EXPECT_EQ(review.diff.size_warnings, c.expected) << threads << " threads";
        }
    }
}

TEST(SizeWarningsTest, MatchingByContentWarnsOfNothing) {
    TempTree tree;
    tree.file("p/a/x.jpg", "one");
    tree.file("p/b/x.jpg", "other");
    Options options = options_of(tree, "unique_name");
    // The copies have 3 and 5 bytes, a difference that does warn when names alone are matched.
    options.match = "name+content";
    EXPECT_FALSE(compute_diff_on_threads(options, {}, 2).size_warnings.any());
}

}  // namespace
}  // namespace quelvar
