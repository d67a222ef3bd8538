/*
 * Checks the manifest CSV byte by byte: its header, the columns of each compare mode, the quoting
 * of fields and the replacement of an older file. Small builders make a diff, which supplies the
 * mode and the selected folders, and a plan, which supplies one item per row. The list of final
 * paths goes in beside them and fills the last column. Most tests compare the file with a text
 * written out by hand; the last one hands it to Python's csv module and compares the parsed rows.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/incremental_core.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/platform_skip.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::read_file;
using testing::TempTree;

// Nine columns after a UTF-8 byte order mark, ended by CR LF like the rows. Every expected text
// below starts with this, so a change of columns has to be made here and in the rows.
const std::string BOM_AND_HEADER =
    "\xEF\xBB\xBF"
    "compare_mode,parent_dir,selected_latest,selected_baseline,selected_compare,"
    "source_folder,rel_path,source_path,dest_path\r\n";

// Columns 3 to 5 in the manifest's own order: latest, baseline, compare.
DiffResult diff_of(std::string mode, std::string parent, std::string latest = {},
                   std::string baseline = {}, std::string compare = {}) {
    DiffResult diff;
    diff.compare_mode = std::move(mode);
    diff.parent_dir = std::move(parent);
    diff.selected_latest = std::move(latest);
    diff.selected_baseline = std::move(baseline);
    diff.selected_compare = std::move(compare);
    return diff;
}

DiffResult unique_name_diff(std::string parent = "/p") {
    return diff_of("unique_name", std::move(parent));
}

// The destination lies in a staging folder and must not show up in a manifest: dest_path is taken
// from the list of final paths.
CopyPlanItem item(const std::string& folder, const std::string& rel) {
    return CopyPlanItem{.src = "/p/" + folder + "/" + rel,
                        .dst = "/o/.staging_1/" + rel,
                        .source_folder = folder,
                        .rel_path = rel};
}

CopyPlan plan_of(std::vector<CopyPlanItem> items) {
    return CopyPlan{.run_id = "20240315_142501",
                    .output_dir = "/o",
                    .staging_dir = "/o/.staging_20240315_142501",
                    .items = std::move(items)};
}

TEST(Manifest, AnEmptyPlanGivesTheMarkAndTheHeaderOnlyInANewFolder) {
    TempTree tree;
    // Neither "out" nor "deeper" exists yet, so the call has to create both.
    const fs::path path = tree.path("out/deeper/m.csv");

    IncrementalCore::write_manifest_csv(path, unique_name_diff(), plan_of({}), {});

    EXPECT_EQ(read_file(path), BOM_AND_HEADER);
}

TEST(Manifest, EachModeWritesItsSelectedFoldersInTheOrderLatestBaselineCompare) {
    TempTree tree;
    const fs::path path = tree.path("m.csv");
    // A numbered destination keeps the source's own name in rel_path.
    CopyPlanItem numbered = item("b", "sub/a.jpg");
    // Two sources are named a.jpg, so the second is placed as a_1.jpg. Its row must still say
    // sub/a.jpg in rel_path and show the number only in dest_path.
    numbered.dst = "/o/.staging_1/a_1.jpg";
    const CopyPlan plan = plan_of({item("a", "a.jpg"), numbered});
    // Final paths belong to the plan's items by position, so both lists must keep the same order.
    const std::vector<std::string> finals = {"/o/a.jpg", "/o/a_1.jpg"};
    struct Case {
        const char* label;
        DiffResult diff;
        std::string expected;
    };
    const Case cases[] = {
        {"unique_name leaves four empty columns", unique_name_diff(),
         BOM_AND_HEADER + "unique_name,/p,,,,a,a.jpg,/p/a/a.jpg,/o/a.jpg\r\n"
                          "unique_name,/p,,,,b,sub/a.jpg,/p/b/sub/a.jpg,/o/a_1.jpg\r\n"},
        {"latest_vs_history", diff_of("latest_vs_history", "/p", "b"),
         BOM_AND_HEADER + "latest_vs_history,/p,b,,,a,a.jpg,/p/a/a.jpg,/o/a.jpg\r\n"
                          "latest_vs_history,/p,b,,,b,sub/a.jpg,/p/b/sub/a.jpg,/o/a_1.jpg\r\n"},
        {"baseline_vs_compare", diff_of("baseline_vs_compare", "/p", "", "base", "new"),
         BOM_AND_HEADER +
             "baseline_vs_compare,/p,,base,new,a,a.jpg,/p/a/a.jpg,/o/a.jpg\r\n"
             "baseline_vs_compare,/p,,base,new,b,sub/a.jpg,/p/b/sub/a.jpg,/o/a_1.jpg\r\n"},
    };
    // The cases share one path, so each write also has to replace the manifest of the case before.
    for (const auto& c : cases) {
        IncrementalCore::write_manifest_csv(path, c.diff, plan, finals);
        EXPECT_EQ(read_file(path), c.expected) << c.label;
    }
}

TEST(Manifest, QuotesOnlyFieldsWithACommaAQuoteOrALineBreak) {
    TempTree tree;
    const fs::path path = tree.path("m.csv");
    struct Case {
        const char* label;
        std::string value;
        std::string field;
    };
    const Case cases[] = {
        {"plain", "a.jpg", "a.jpg"},
        {"empty", "", ""},
        {"comma", "a,b.jpg", "\"a,b.jpg\""},
        {"quote doubled", "say \"hi\".jpg", "\"say \"\"hi\"\".jpg\""},
        {"lone quote", "\"", "\"\"\"\""},
        {"line feed kept", "a\nb", "\"a\nb\""},
        {"carriage return kept", "a\rb", "\"a\rb\""},
        {"cr lf kept", "a\r\nb", "\"a\r\nb\""},
        {"chinese bare", "照片/新年.jpg", "照片/新年.jpg"},
        {"chinese with comma", "照片,新年.jpg", "\"照片,新年.jpg\""},
        {"full-width comma is not a separator", "照片，新年.jpg", "照片，新年.jpg"},
        {"blanks, tab, semicolon, apostrophe and backslash bare", " a\tb; c'd\\e ",
         " a\tb; c'd\\e "},
        {"invalid utf-8 replaced", "caf\xE9.jpg", "caf\uFFFD.jpg"},
        {"invalid utf-8 with comma", "a,\xFF\xFE", "\"a,\uFFFD\uFFFD\""},
    };
    for (const auto& c : cases) {
        // The value goes into five columns at once: parent_dir, source_folder, rel_path,
        // source_path and dest_path. The plan's own destination, /o/x, is expected in none of
        // them.
        const CopyPlan plan = plan_of({CopyPlanItem{
            .src = c.value, .dst = "/o/x", .source_folder = c.value, .rel_path = c.value}});
        IncrementalCore::write_manifest_csv(path, unique_name_diff(c.value), plan, {c.value});
        const std::string& f = c.field;
        std::string expected = BOM_AND_HEADER;
        // The four commas in a row enclose the three selected-folder columns, which are empty in
        // this mode. For the value a,b.jpg the row starts with unique_name,"a,b.jpg",,,,"a,b.jpg".
        expected.append("unique_name,").append(f).append(",,,,").append(f).append(",").append(f);
        expected.append(",").append(f).append(",").append(f).append("\r\n");
        EXPECT_EQ(read_file(path), expected) << c.label;
    }
}

TEST(Manifest, TheWalkEndsWithTheShorterListAndAnOldFileIsReplaced) {
    TempTree tree;
    // The old content is far longer than the new one, so a write that did not cut it off would
    // leave a tail of it behind.
    const fs::path path = tree.file("out/m.csv", std::string(100'000, 'o'));
    const CopyPlan three = plan_of({item("a", "1"), item("a", "2"), item("a", "3")});
    const std::string first_two = BOM_AND_HEADER + "unique_name,/p,,,,a,1,/p/a/1,/o/1\r\n" +
                                  "unique_name,/p,,,,a,2,/p/a/2,/o/2\r\n";

    // Three items but two final paths: the third item gets no row.
    IncrementalCore::write_manifest_csv(path, unique_name_diff(), three, {"/o/1", "/o/2"});
    EXPECT_EQ(read_file(path), first_two);

    // Now the final paths are the longer list, and /o/3 and /o/4 are left out.
    IncrementalCore::write_manifest_csv(path, unique_name_diff(),
                                        plan_of({item("a", "1"), item("a", "2")}),
                                        {"/o/1", "/o/2", "/o/3", "/o/4"});
    EXPECT_EQ(read_file(path), first_two);
    // The manifest is the only entry in its folder, so no temporary file stayed behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(tree.path("out")), fs::directory_iterator()), 1);
}

TEST(Manifest, AFullDiskLeavesThePreviousManifestWhole) {
    SKIP_ON_WINDOWS("a file size limit stands in for a full disk");
    TempTree tree;
    const fs::path path = tree.path("m.csv");
    IncrementalCore::write_manifest_csv(path, unique_name_diff(), plan_of({item("a", "old")}),
                                        {"/o/old"});
    const std::string before = read_file(path);
    // Each row takes 102 bytes, so 5,000 rows come to about 510,000. The limit of 150,000 is
    // therefore hit in the middle of the rows, after much has already been written.
    std::vector<CopyPlanItem> many(5'000, item("folder", "some/longer/name.jpg"));
    const std::vector<std::string> finals(many.size(), "/o/some/longer/name.jpg");

    const std::string outcome = testing::run_with_file_size_limit(150'000, [&] {
        IncrementalCore::write_manifest_csv(path, unique_name_diff(), plan_of(many), finals);
        return std::string("written");
    });

    EXPECT_NE(outcome.find("File too large"), std::string::npos) << outcome;
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(tree.root()), fs::directory_iterator()), 1);
}

// Another program's CSV reader must get back exactly the values that were written.
TEST(Manifest, PythonsCsvReaderReadsBackTheValuesWritten) {
    SKIP_ON_WINDOWS("reads the manifest back with the build machine's Python");
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is missing";
    TempTree tree;
    const fs::path path = tree.path("m.csv");
    // All names are valid UTF-8, since ill-formed bytes are replaced on writing and could not come
    // back unchanged. The empty name still gives non-empty paths, as each has a prefix.
    const std::vector<std::string> names = {"plain.jpg",
                                            "a,b.jpg",
                                            "say \"hi\".jpg",
                                            "line\nbreak.jpg",
                                            "cr\rlf\r\n.jpg",
                                            "照片/新年,\"快乐\".jpg",
                                            "",
                                            "trailing,",
                                            "\"",
                                            " spaced "};
    std::vector<CopyPlanItem> items;
    std::vector<std::string> finals;
    for (const auto& name : names) {
        items.push_back(CopyPlanItem{.src = "/p/" + name,
                                     .dst = "/s/" + name,
                                     .source_folder = "f," + name,
                                     .rel_path = name});
        finals.push_back("/o/" + name);
    }
    const DiffResult diff = diff_of("baseline_vs_compare", "/p,\"q\"", "", "基线,\n", "new");
    IncrementalCore::write_manifest_csv(path, diff, plan_of(items), finals);

    // The utf-8-sig encoding removes the byte order mark, which would otherwise cling to the first
    // header name. The empty newline setting keeps Python from translating the CR and CR LF inside
    // quoted fields. The path stands in single quotes for the shell, so it must not contain one
    // itself.
    const std::string command =
        "python3 -c 'import csv, json, sys\n"
        "with open(sys.argv[1], encoding=\"utf-8-sig\", newline=\"\") as f:\n"
        "    print(json.dumps(list(csv.reader(f))))' '" +
        path.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    // Reading goes on until the pipe ends, so that Python can write all its output before pclose
    // waits for it to exit.
    for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    // A script that failed exits with a nonzero status, and the test stops here instead of parsing
    // incomplete JSON.
    ASSERT_EQ(::pclose(pipe), 0) << output;

    std::vector<std::vector<std::string>> expected = {
        {"compare_mode", "parent_dir", "selected_latest", "selected_baseline", "selected_compare",
         "source_folder", "rel_path", "source_path", "dest_path"}};
    for (std::size_t i = 0; i < names.size(); ++i) {
        expected.push_back({"baseline_vs_compare", "/p,\"q\"", "", "基线,\n", "new",
                            "f," + names[i], names[i], "/p/" + names[i], "/o/" + names[i]});
    }
    // Comparing whole tables also checks the number of rows and of columns, so a line break inside
    // a field that split a record would be noticed.
    EXPECT_EQ(nlohmann::json::parse(output).get<std::vector<std::vector<std::string>>>(), expected);
}

}  // namespace
}  // namespace quelvar
