#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/scan/compute_diff.hpp"
#include "tests/support/temp_tree.hpp"

namespace quelvar {
namespace {

using testing::TempTree;

// One file of a tree: its path below the parent, its bytes, and its modification time in
// seconds (0: left as written).
struct TreeFile {
    std::string path;
    std::string content;
    std::int64_t mtime = 0;
};

// Every file as "folder/rel_path: verdict", the verdict being "copy", "copy (note)" for a
// file copied with a reason, or the reason it is left out; sorted, as listing orders differ.
std::vector<std::string> verdicts(const DiffExplanation& explanation) {
    std::vector<std::string> out;
    for (const ExplainedFile& file : explanation.files) {
        const std::string reason = skip_reason_text(explanation, file);
        std::string verdict = file.copied() ? "copy" : reason;
        if (file.copied() && !reason.empty()) verdict += " (" + reason + ")";
        out.push_back(explanation.folders[file.folder].name + "/" + std::string(file.rel_path) +
                      ": " + verdict);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> candidates_of(const DiffResult& diff) {
    std::vector<std::string> out;
    for (const Candidate& c : diff.candidates) out.push_back(c.source_folder + "/" + c.rel_path);
    return out;
}

struct MatchCase {
    const char* name;
    std::string mode;
    std::vector<TreeFile> files;
    // Per match value, in the order name, name+content, content.
    std::vector<std::string> expected[3];
};

const char* const MATCHES[] = {"name", "name+content", "content"};

// Folder A is older than folder B, which is the latest; in baseline mode A is the baseline
// and B compared.
TEST(ContentMatch, EveryModeAndMatchGivesItsVerdictReasonAndChosenFile) {
    const std::vector<MatchCase> cases = {
        {"unique: same name, same bytes",
         "unique_name",
         {{"A/x.jpg", "one"}, {"B/x.jpg", "one"}},
         {{"A/x.jpg: 文件名也在子文件夹 B 中", "B/x.jpg: 文件名也在子文件夹 A 中"},
          {"A/x.jpg: 与 B 中的同名文件内容相同", "B/x.jpg: 与 A 中的同名文件内容相同"},
          {"A/x.jpg: 与 B 中的 x.jpg 内容相同", "B/x.jpg: 与 A 中的 x.jpg 内容相同"}}},
        {"unique: same name, other bytes of the same size",
         "unique_name",
         {{"A/x.jpg", "one"}, {"B/X.JPG", "two"}},
         {{"A/x.jpg: 文件名也在子文件夹 B 中", "B/X.JPG: 文件名也在子文件夹 A 中"},
          {"A/x.jpg: copy (文件名也在子文件夹 B 中，但内容不同)",
           "B/X.JPG: copy (文件名也在子文件夹 A 中，但内容不同)"},
          {"A/x.jpg: copy (文件名也在子文件夹 B 中，但内容不同)",
           "B/X.JPG: copy (文件名也在子文件夹 A 中，但内容不同)"}}},
        {"unique: other names, same bytes",
         "unique_name",
         {{"A/x.jpg", "one"}, {"B/sub/renamed.jpg", "one"}},
         {{"A/x.jpg: copy", "B/sub/renamed.jpg: copy"},
          {"A/x.jpg: copy", "B/sub/renamed.jpg: copy"},
          {"A/x.jpg: 与 B 中的 sub/renamed.jpg 内容相同",
           "B/sub/renamed.jpg: 与 A 中的 x.jpg 内容相同"}}},
        {"unique: several same files within one subfolder",
         "unique_name",
         {{"A/1/x.jpg", "one", 1000},
          {"A/2/x.jpg", "one", 2000},
          {"A/3/x.jpg", "two", 1500},
          {"B/y.jpg", "three"}},
         {{"A/1/x.jpg: 同一子文件夹中只拷贝最新的同名文件：2/x.jpg", "A/2/x.jpg: copy",
           "A/3/x.jpg: 同一子文件夹中只拷贝最新的同名文件：2/x.jpg", "B/y.jpg: copy"},
          {"A/1/x.jpg: 同一子文件夹中只拷贝最新的相同文件：2/x.jpg", "A/2/x.jpg: copy",
           "A/3/x.jpg: copy", "B/y.jpg: copy"},
          {"A/1/x.jpg: 同一子文件夹中只拷贝最新的相同文件：2/x.jpg", "A/2/x.jpg: copy",
           "A/3/x.jpg: copy", "B/y.jpg: copy"}}},
        {"latest: same path, changed",
         "latest_vs_history",
         {{"A/p.txt", "old"}, {"B/p.txt", "new!"}, {"B/q.txt", "q"}},
         {{"A/p.txt: 属于历史子文件夹，只拷贝最新子文件夹 B 中的文件",
           "B/p.txt: 相对路径也在子文件夹 A 中", "B/q.txt: copy"},
          {"A/p.txt: 属于历史子文件夹，只拷贝最新子文件夹 B 中的文件",
           "B/p.txt: copy (相对路径也在子文件夹 A 中，但内容不同)", "B/q.txt: copy"},
          {"A/p.txt: 属于历史子文件夹，只拷贝最新子文件夹 B 中的文件",
           "B/p.txt: copy (相对路径也在子文件夹 A 中，但内容不同)", "B/q.txt: copy"}}},
        {"latest: same path, same bytes; a file moved",
         "latest_vs_history",
         {{"A/p.txt", "same"},
          {"A/old/m.txt", "moved"},
          {"B/P.TXT", "same"},
          {"B/new/m.txt", "moved"}},
         {{"A/old/m.txt: 属于历史子文件夹，只拷贝最新子文件夹 B 中的文件",
           "A/p.txt: 属于历史子文件夹，只拷贝最新子文件夹 B 中的文件",
           "B/P.TXT: 相对路径也在子文件夹 A 中", "B/new/m.txt: copy"},
          {"A/old/m.txt: 属于历史子文件夹，只拷贝最新子文件夹 B 中的文件",
           "A/p.txt: 属于历史子文件夹，只拷贝最新子文件夹 B 中的文件",
           "B/P.TXT: 与 A 中相同路径的文件内容相同", "B/new/m.txt: copy"},
          {"A/old/m.txt: 属于历史子文件夹，只拷贝最新子文件夹 B 中的文件",
           "A/p.txt: 属于历史子文件夹，只拷贝最新子文件夹 B 中的文件",
           "B/P.TXT: 与 A 中的 p.txt 内容相同", "B/new/m.txt: 与 A 中的 old/m.txt 内容相同"}}},
        {"baseline: changed, same and new",
         "baseline_vs_compare",
         {{"A/c.txt", "v1"},
          {"A/s.txt", "ss"},
          {"B/c.txt", "v2"},
          {"B/s.txt", "ss"},
          {"B/n.txt", "nn"}},
         {{"A/c.txt: 属于基准子文件夹，只拷贝对比子文件夹 B 中的新文件",
           "A/s.txt: 属于基准子文件夹，只拷贝对比子文件夹 B 中的新文件",
           "B/c.txt: 相对路径在基准子文件夹 A 中已有", "B/n.txt: copy",
           "B/s.txt: 相对路径在基准子文件夹 A 中已有"},
          {"A/c.txt: 属于基准子文件夹，只拷贝对比子文件夹 B 中的新文件",
           "A/s.txt: 属于基准子文件夹，只拷贝对比子文件夹 B 中的新文件",
           "B/c.txt: copy (相对路径也在子文件夹 A 中，但内容不同)", "B/n.txt: copy",
           "B/s.txt: 与 A 中相同路径的文件内容相同"},
          // In content mode "ss" and "nn" differ, "v1" and "v2" too; sizes alike throughout.
          {"A/c.txt: 属于基准子文件夹，只拷贝对比子文件夹 B 中的新文件",
           "A/s.txt: 属于基准子文件夹，只拷贝对比子文件夹 B 中的新文件",
           "B/c.txt: copy (相对路径也在子文件夹 A 中，但内容不同)", "B/n.txt: copy",
           "B/s.txt: 与 A 中的 s.txt 内容相同"}}},
    };
    for (const MatchCase& c : cases) {
        for (std::size_t m = 0; m < 3; ++m) {
            SCOPED_TRACE(std::string(c.name) + ", match " + MATCHES[m]);
            TempTree tree;
            for (const TreeFile& file : c.files) {
                tree.file("p/" + file.path, file.content);
                if (file.mtime != 0) tree.set_mtime("p/" + file.path, file.mtime);
            }
            tree.set_mtime("p/A", 1000);
            tree.set_mtime("p/B", 2000);
            const Options options{.parent_dir = tree.text("p"),
                                  .output_dir = tree.text("out"),
                                  .compare_mode = c.mode,
                                  .baseline_folder = "A",
                                  .compare_folder = "B",
                                  .match = MATCHES[m]};
            const ExplainedDiff explained = explain_diff_on_threads(options, {}, 2);
            EXPECT_EQ(verdicts(explained.explanation), c.expected[m]);
            // The result without an explanation is the same, and so is each copied row's
            // candidate.
            const DiffResult plain = compute_diff_on_threads(options, {}, 2);
            EXPECT_EQ(candidates_of(plain), candidates_of(explained.diff));
            for (const ExplainedFile& file : explained.explanation.files) {
                if (!file.copied()) continue;
                ASSERT_LT(file.candidate(), explained.diff.candidates.size());
                EXPECT_EQ(explained.diff.candidates[file.candidate()].rel_path, file.rel_path);
            }
        }
    }
}

// Only files that share a size with a file they are compared with (and, with names, a key)
// are read; a re-run takes the hashes of unchanged files from the cache.
TEST(ContentMatch, ReadsOnlyFilesThatMayBeTheSame) {
    TempTree tree;
    tree.file("p/A/x.jpg", "1234");
    tree.file("p/B/x.jpg", "12345");  // same name, another size: never read
    tree.file("p/A/y.jpg", "abc");
    tree.file("p/B/y.jpg", "abd");  // same name and size: both read
    tree.file("p/B/z.jpg", "abe");  // same size, another name
    Options options{
        .parent_dir = tree.text("p"), .output_dir = tree.text("out"), .match = "name+content"};
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    ContentReading reading;
    reading.starts = [&](std::uint64_t f, std::uint64_t b) {
        files = f;
        bytes = b;
    };
    DiffResult diff = compute_diff_on_threads(options, {}, 1, 0, ListAhead::when_slow, reading);
    EXPECT_EQ(files, 2U);
    EXPECT_EQ(bytes, 6U);
    EXPECT_EQ(diff.content_files, 2U);
    EXPECT_EQ(diff.candidates.size(), 5U);
    options.match = "content";
    diff = compute_diff_on_threads(options, {}, 1, 0, ListAhead::when_slow, reading);
    EXPECT_EQ(files, 3U);  // y, y and z: all of three bytes
    EXPECT_EQ(diff.candidates.size(), 5U);
}

}  // namespace
}  // namespace quelvar
