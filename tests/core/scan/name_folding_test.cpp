#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/copy/copy_plan.hpp"
#include "core/paths.hpp"
#include "core/platform/paths.hpp"
#include "core/scan/compute_diff.hpp"
#include "tests/support/temp_tree.hpp"

namespace quelvar {
namespace {

using testing::TempTree;
using Row = std::pair<std::string, std::string>;  // (source_folder, rel_path)

// "café" as one composed code point (as Windows writes it) and as "e" with a combining acute
// accent (as a Mac copies it): two spellings of one name.
const std::string NFC_NAME = "caf\xC3\xA9.jpg";
const std::string NFD_NAME = "cafe\xCC\x81.jpg";

std::vector<Row> rows(const DiffResult& result) {
    std::vector<Row> out;
    for (const auto& c : result.candidates) out.emplace_back(c.source_folder, c.rel_path);
    return out;
}

// Names written alike on screen are alike in every mode; a file of another name still counts.
TEST(NameFolding, SpellingsOfOneNameAreOneNameInEveryMode) {
    struct Case {
        const char* label;
        std::string mode;
        std::vector<std::string> files;
        std::vector<Row> candidates;
    };
    const Case cases[] = {
        {"unique name",
         "unique_name",
         {"p/A/" + NFC_NAME, "p/B/" + NFD_NAME, "p/B/other.jpg"},
         {{"B", "other.jpg"}}},
        {"unique name, in folders too",
         "unique_name",
         {"p/A/x/" + NFC_NAME, "p/B/" + NFD_NAME},
         {}},
        {"latest against history",
         "latest_vs_history",
         {"p/A/" + NFC_NAME, "p/B/" + NFD_NAME, "p/B/new.jpg"},
         {{"B", "new.jpg"}}},
        {"baseline against compared",
         "baseline_vs_compare",
         {"p/A/d\xC3\xA9j\xC3\xA0/x.jpg", "p/B/de\xCC\x81ja\xCC\x80/x.jpg", "p/B/y.jpg"},
         {{"B", "y.jpg"}}},
    };
    for (const Case& c : cases) {
        TempTree tree;
        for (const std::string& file : c.files) tree.file(file, "x");
        tree.set_mtime("p/A", 1000);
        tree.set_mtime("p/B", 2000);  // the latest
        Options options{.parent_dir = tree.text("p"),
                        .output_dir = tree.text("out"),
                        .compare_mode = c.mode,
                        .baseline_folder = "A",
                        .compare_folder = "B"};
        const ExplainedDiff explained = explain_diff_on_threads(options, {}, 1);
        EXPECT_EQ(rows(explained.diff), c.candidates) << c.label;
        EXPECT_EQ(explained.explanation.names_alike_by_normalization, 1U) << c.label;
        EXPECT_EQ(rows(compute_diff(options)), c.candidates) << c.label;
    }
}

// The output folder's file system decides where two such names would land on one file: the
// plan numbers the second only where the file system folds normalization.
TEST(NameFolding, APlannedNameIsNumberedOnlyWhereTheFileSystemFoldsIt) {
    TempTree tree;
    tree.file("p/A/" + NFC_NAME, "1");
    tree.file("p/A/" + NFD_NAME, "2");
    tree.file("p/B/b.jpg", "3");
    tree.set_mtime("p/B", 1000);
    tree.set_mtime("p/A", 2000);  // the latest: its files are not compared with one another
    const Options options{.parent_dir = tree.text("p"),
                          .output_dir = tree.text("out"),
                          .compare_mode = "latest_vs_history",
                          .preserve_structure = false};
    const DiffResult found = compute_diff(options);
    ASSERT_EQ(found.candidates.size(), 2U);
    const CopyPlan plan = build_copy_plan(options, found);
    std::vector<std::string> names;
    for (const CopyPlanItem& item : plan.items) {
        names.push_back(path_text(to_path(item.dst).filename()));
    }
    if (platform::paths_ignore_normalization()) {
        EXPECT_EQ(names[1], "caf\xC3\xA9_1.jpg") << names[1];
    } else {
        EXPECT_EQ(names, (std::vector<std::string>{found.candidates[0].rel_path,
                                                   found.candidates[1].rel_path}));
    }
}

}  // namespace
}  // namespace quelvar
