/*
 * Tests which candidates of a scan count as already copied. The fixture builds sources, copies and
 * manifests in a temporary tree; find_held_copies then gets the output folder and the candidates,
 * and answers with candidate indexes, copy paths and a count of unreadable manifests. It finds the
 * manifests by itself inside the output folder, so a test must write them before the call. The
 * last test needs no files: it hands a made-up answer to without_held_copies and with_held_copies,
 * whose candidate numbers must agree afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "core/scan/held_copies.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::TempTree;

// Set on source and copy alike, because the times the files get on being written could differ, and
// a copy with another time is not held.
constexpr std::int64_t COPY_TIME = 1'700'000'000;

// Two sources, A/x.jpg and A/y.jpg, each with a true copy in the output folder (same size,
// same time), and the manifests an earlier run would have left.
class HeldCopiesTest : public ::testing::Test {
protected:
    // Both contents are 16 bytes long and all four files share one time, so size and time cannot
    // tell x from y: only the paths in a manifest row can.
    HeldCopiesTest() {
        for (const char* name : {"x.jpg", "y.jpg"}) {
            for (const std::string root : {"parent/A/", "out/A/"}) {
                tree_.file(root + name, std::string("content of ") + name);
                tree_.set_mtime(root + name, COPY_TIME, 5000);
            }
        }
        output_ = resolve_path(tree_.path("out"));
        // The order matters: a HeldCopy names its candidate by index into this list, so 0 is x.jpg
        // and 1 is y.jpg.
        candidates_ = {candidate("x.jpg"), candidate("y.jpg")};
    }

    Candidate candidate(const std::string& name) const {
        return {path_text(resolve_path(tree_.path("parent/A/" + name))), "A", name};
    }
    // Taken from candidate(), so that the source path in a row is the very text the candidate
    // carries.
    std::string source(const std::string& name) const { return candidate(name).source_path; }
    std::string copy(const std::string& rel) const {
        // The path is not normalized, so a ".." in rel reaches the manifest as written; one of the
        // misleading cases below depends on that.
        return path_text((output_ / testing::path_of(rel)).make_preferred());
    }

    // A manifest row as the tool writes it, quoting where a field needs it.
    static std::string row(const std::string& source_path, const std::string& dest_path,
                           const std::string& parent = "/p") {
        // Quotes a field holding a comma, a quote or a line break and doubles the quotes inside
        // it: a"b becomes "a""b". Other text goes out bare.
        const auto field = [](const std::string& text) {
            if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
            std::string quoted = "\"";
            for (const char c : text) {
                quoted += c;
                if (c == '"') quoted += '"';
            }
            return quoted + "\"";
        };
        // Nine fields, to match header(). The rel_path field says x.jpg even in a row for y, so a
        // test that expects y to be held also shows that source_path decides the match.
        return "unique_name," + field(parent) + ",,,,A,x.jpg," + field(source_path) + "," +
               field(dest_path) + "\r\n";
    }
    static std::string header() {
        // The first three bytes are the UTF-8 byte order mark; the case with LF line ends cuts
        // them off again.
        return "\xEF\xBB\xBF"
               "compare_mode,parent_dir,selected_latest,selected_baseline,selected_compare,"
               "source_folder,rel_path,source_path,dest_path\r\n";
    }

    void write(const std::string& rel, const std::string& content) const {
        tree_.file("out/" + rel, content);
    }

    // The names of the held candidates.
    std::vector<std::string> held_names(const HeldCopies& held) const {
        std::vector<std::string> names;
        for (const HeldCopy& copy : held.copies)
            names.push_back(candidates_[copy.candidate].rel_path);
        return names;
    }

    TempTree tree_;
    fs::path output_;
    std::vector<Candidate> candidates_;
};

TEST_F(HeldCopiesTest, ACopyCountsWhileItExistsWithTheSourcesSizeAndTime) {
    write("增量清单_20240101_000000.csv",
          header() + row(source("x.jpg"), copy("A/x.jpg")) + row(source("y.jpg"), copy("A/y.jpg")));
    HeldCopies held = find_held_copies(output_, candidates_);
    EXPECT_THAT(held_names(held), ::testing::ElementsAre("x.jpg", "y.jpg"));
    EXPECT_EQ(held.copies[0].path, copy("A/x.jpg"));
    EXPECT_EQ(held.unreadable_manifests, 0U);

    // A changed source (its time moves on, even at the same size) and a deleted copy.
    tree_.set_mtime("parent/A/x.jpg", COPY_TIME, 6000);
    fs::remove(tree_.path("out/A/y.jpg"));
    // The manifest still lists both rows, so the empty result comes from looking at the files
    // again: x's source now has 6000 where its copy has 5000, and y's copy is gone.
    held = find_held_copies(output_, candidates_);
    EXPECT_TRUE(held.copies.empty());
}

TEST_F(HeldCopiesTest, TheRecordsCopyStandsInForItsRunsOwnManifest) {
    // The run's own manifest was edited by hand to name nothing; its record still holds the
    // rows, and a manifest-only run without a record lists y.
    write("增量清单_20240101_000000.csv", header());
    // The run is recognized by the stamp in its name: 20240101_000000 ties together this record,
    // the manifest above and the journal written further down.
    write(".inc_state/runs/run_20240101_000000/manifest.csv",
          header() + row(source("x.jpg"), copy("A/x.jpg")));
    write("增量清单_20240102_000000.csv", header() + row(source("y.jpg"), copy("A/y.jpg")));
    EXPECT_THAT(held_names(find_held_copies(output_, candidates_)),
                ::testing::ElementsAre("x.jpg", "y.jpg"));

    // A run that left its journal behind died, or is still going: the next run may take its
    // copies back, so they hold nothing.
    write(".staging_20240101_000000.journal", "");
    // Only x drops out. The journal bears the stamp of the first run, while y's row belongs to
    // 20240102_000000.
    EXPECT_THAT(held_names(find_held_copies(output_, candidates_)),
                ::testing::ElementsAre("y.jpg"));
}

// Whatever a manifest holds, a run goes on, and a candidate counts as held only through a
// readable row that names a true copy.
TEST_F(HeldCopiesTest, DamagedOrMisleadingManifestsNeverHoldAFileWrongly) {
    tree_.file("out/A/other.jpg", "content of x.jpg");  // x's size, another time
    // Creating a link can fail, for instance for want of rights on Windows; the link case is then
    // left out instead of failing the test.
    const bool links = [&] {
        std::error_code ec;
        fs::create_symlink(tree_.path("parent/A/x.jpg"), tree_.path("out/link.jpg"), ec);
        return !ec;
    }();
    // Given x's size and time, so that only its place inside .inc_state can rule it out.
    write(".inc_state/stolen.jpg", "content of x.jpg");
    tree_.set_mtime("out/.inc_state/stolen.jpg", COPY_TIME, 5000);

    const std::string good_y = row(source("y.jpg"), copy("A/y.jpg"));
    const std::string good_x = row(source("x.jpg"), copy("A/x.jpg"));
    struct Case {
        const char* what;
        std::string manifest;
        std::vector<std::string> held;
        std::uint64_t unreadable;
    };
    // Damage makes the manifest count as unreadable once, yet a good row before it still holds y.
    // A well-formed row that names no true copy holds nothing and leaves the count at 0. Cutting 6
    // characters off good_x takes the line end and ".jpg", leaving a dest that ends in A/x.
    // Cutting only the 2 of the line end also spoils the row, since nothing then proves it
    // complete. In the LF case, substr(3, size - 5) drops the three-byte mark and the closing
    // CRLF.
    std::vector<Case> cases = {
        {"empty file", "", {}, 1},
        {"header only", header(), {}, 0},
        {"no such columns", "a,b,c\r\n1,2,3\r\n", {}, 1},
        {"binary junk", std::string("\x00\x01\xFF\xFE junk", 9), {}, 1},
        {"cut short in the last row",
         header() + good_y + good_x.substr(0, good_x.size() - 6),
         {"y.jpg"},
         1},
        {"cut short inside quotes", header() + good_y + "unique_name,\"/p", {"y.jpg"}, 1},
        {"not UTF-8",
         header() + good_y + row(source("x.jpg") + "\xB2\xE2", copy("A/x.jpg")),
         {"y.jpg"},
         1},
        {"GBK dest",
         header() + good_y + row(source("x.jpg"), copy("A/x") + "\xD5\xD5.jpg"),
         {"y.jpg"},
         1},
        {"a field too few",
         header() + good_y + "unique_name,/p,,,,A,x.jpg," + source("x.jpg") + "\r\n",
         {"y.jpg"},
         1},
        {"stray quote",
         header() + good_y + "unique_name,/p,,,,A,x\"y," + source("x.jpg") + "," + copy("A/x.jpg") +
             "\r\n",
         {"y.jpg"},
         1},
        {"text after a closing quote",
         header() + good_y + "unique_name,/p,,,,A,\"x\"y," + source("x.jpg") + "," +
             copy("A/x.jpg") + "\r\n",
         {"y.jpg"},
         1},
        {"LF line ends, no byte order mark, blank lines",
         header().substr(3, header().size() - 5) + "\n\n" + good_x.substr(0, good_x.size() - 2) +
             "\n",
         {"x.jpg"},
         0},
        {"columns reordered by hand",
         "dest_path,source_path\r\n" + copy("A/x.jpg") + "," + source("x.jpg") + "\r\n",
         {"x.jpg"},
         0},
        {"last row without its line end",
         header() + good_y + good_x.substr(0, good_x.size() - 2),
         {"y.jpg"},
         1},
        {"copy of another size or time",
         header() + row(source("x.jpg"), copy("A/other.jpg")),
         {},
         0},
        {"the source itself", header() + row(source("x.jpg"), source("x.jpg")), {}, 0},
        {"outside through ..",
         header() + row(source("x.jpg"), copy("A/../../parent/A/x.jpg")),
         {},
         0},
        {"in the records", header() + row(source("x.jpg"), copy(".inc_state/stolen.jpg")), {}, 0},
        {"relative dest", header() + row(source("x.jpg"), "A/x.jpg"), {}, 0},
        {"a name once not UTF-8",
         header() + row(source("x.jpg"), copy("A/x\xEF\xBF\xBD.jpg")) + good_y,
         {"y.jpg"},
         0},
        {"an older row whose copy is gone",
         header() + row(source("x.jpg"), copy("A/gone.jpg")) + good_x,
         {"x.jpg"},
         0},
    };
    if (links) {
        cases.push_back(
            {"a link to the source", header() + row(source("x.jpg"), copy("link.jpg")), {}, 0});
    }
    for (const Case& c : cases) {
        // Each case starts without the manifest of the one before; on the first pass there is
        // nothing to remove, which is no error.
        fs::remove_all(tree_.path("out/增量清单_20240101_000000.csv"));
        write("增量清单_20240101_000000.csv", c.manifest);
        const HeldCopies held = find_held_copies(output_, candidates_);
        EXPECT_EQ(held_names(held), c.held) << c.what;
        EXPECT_EQ(held.unreadable_manifests, c.unreadable) << c.what;
    }
}

TEST_F(HeldCopiesTest, QuotedFieldsAndLongManifestsAreReadWhole) {
    // A name with a comma past the first megabyte, in a row whose quoted parent folder (with
    // quotes and a line break) runs across the reader's chunks.
    const std::string odd = "a, b.jpg";
    for (const std::string root : {"parent/A/", "out/A/"}) {
        tree_.file(root + odd, "odd");
        tree_.set_mtime(root + odd, COPY_TIME);
    }
    // Appended last, so it gets index 2, behind x and y.
    candidates_.push_back(candidate(odd));
    std::string manifest = header();
    // Names a source that is no candidate, so the 246-byte row adds length and can hold nothing.
    const std::string filler = row("/elsewhere/" + std::string(200, 'f') + ".jpg", "/x");
    while (manifest.size() < (std::size_t{1} << 20) - 40) manifest += filler;
    manifest += row(source(odd), copy("A/" + odd), "/p, \"q\"\n" + std::string(100, 'r'));
    // Some 738,000 bytes more, so y's row is reached only if reading carries on in step after the
    // quoted line break.
    for (int i = 0; i < 3000; ++i) manifest += filler;
    manifest += row(source("y.jpg"), copy("A/y.jpg"));
    write("增量清单_20240101_000000.csv", manifest);
    const HeldCopies held = find_held_copies(output_, candidates_);
    // Candidate order, not manifest order: the row for odd comes first in the file, but y has the
    // lower index.
    EXPECT_THAT(held_names(held), ::testing::ElementsAre("y.jpg", odd));
    EXPECT_EQ(held.unreadable_manifests, 0U);
}

TEST(HeldCopies, LeaveTheScanAndItsExplanationWithoutTheHeldCandidates) {
    DiffResult diff;
    diff.candidates = {{"/p/A/a", "A", "a"}, {"/p/A/b", "A", "b"}, {"/p/A/c", "A", "c"}};
    DiffExplanation explanation;
    explanation.folders = {{"A", "/p/A", 0}};
    for (const char* name : {"a", "skipped", "b", "c"}) {
        ExplainedFile file;
        file.rel_path = name;
        if (std::string_view(name) == "skipped") {
            file.reason = SkipReason::extension_filter;
        } else {
            // For a file that is a candidate, detail is its index in diff.candidates: a is 0, b is
            // 1, c is 2.
            file.detail = static_cast<std::uint32_t>(name[0] - 'a');
        }
        explanation.files.push_back(file);
    }
    // Holds candidate 1, which is b, with no unreadable manifest.
    const HeldCopies held{{{1, "/out/A/b"}}, 0};

    const DiffResult left = without_held_copies(std::move(diff), held);
    ASSERT_EQ(left.candidates.size(), 2U);
    // With b taken out, c moves up from index 2 to 1.
    EXPECT_EQ(left.candidates[1].rel_path, "c");

    // Needs the same held list as the diff, or the indexes in the explanation would point at the
    // wrong candidates. The files keep their places: b turns into a skipped file that names its
    // copy, and c's index drops to 1 to follow the shortened list.
    const DiffExplanation explained = with_held_copies(std::move(explanation), held);
    const std::vector<ExplainedFile>& files = explained.files;
    EXPECT_EQ(files[0].candidate(), 0U);
    EXPECT_EQ(files[1].reason, SkipReason::extension_filter);
    EXPECT_EQ(files[2].reason, SkipReason::already_in_output);
    EXPECT_EQ(skip_reason_text(explained, files[2]), "已在输出目录中：/out/A/b");
    EXPECT_EQ(files[3].candidate(), 1U);
}

}  // namespace
}  // namespace quelvar
