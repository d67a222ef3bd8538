#include "core/copy/commit_journal.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/copy/execute_plan.hpp"
#include "core/copy/plan_paths.hpp"
#include "core/copy/staging_folder.hpp"
#include "core/incremental_core.hpp"
#include "core/paths.hpp"
#include "core/platform/faults.hpp"
#include "core/run_layout.hpp"
#include "tests/support/platform_skip.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::read_file;
using testing::TempTree;
using testing::tree_listing;

using Move = JournalContents::Move;

TEST(CommitJournal, WholeBatchesAreReadBackAndCutOffOnesCountForNothing) {
    TempTree tree;
    tree.dir("out");
    const RunLayout layout = run_layout(tree.path("out"), "20250101_000000");
    // Any byte may stand in a POSIX name; a name is one field of one line all the same.
    const std::string odd = "B/tab\there 100% new\nline.txt";
    {
        CommitJournal journal;
        journal.begin(layout);
        journal.will_make_folder(".inc_state");
        journal.will_move_folder("A");
        journal.will_move_file("A/x.jpg", "A/x.jpg");
        journal.will_move_file(odd, odd + "_1");
        journal.will_move_file("B/y.jpg", "B/y_1.jpg");
        journal.write_through();
        // A name taken meanwhile: the later word on the same copy counts.
        journal.will_move_file("B/y.jpg", "B/y_2.jpg");
        journal.will_copy_file("C/z.jpg", "C/z_1.jpg", ".quelvar-20250101_000000-4.tmp");
        journal.write_through();
        journal.close();
    }
    const std::vector<Move> whole = {{"A/x.jpg", "A/x.jpg", ""},
                                     {odd, odd + "_1", ""},
                                     {"B/y.jpg", "B/y_2.jpg", ""},
                                     {"C/z.jpg", "C/z_1.jpg", ".quelvar-20250101_000000-4.tmp"}};
    struct Case {
        const char* label;
        std::string appended;  // after the two whole batches
    };
    const Case cases[] = {
        {"nothing more", ""},
        {"a batch without its end", "file\tD/w.jpg\tD/w_1.jpg\nmoved\tE\n"},
        {"a line cut off", "file\tD/w.jpg\tD/w_"},
        {"bytes that are no journal's, then an end", std::string("file\tD/\0\0\0", 10) + "\nend\n"},
        {"an unknown line, then an end", "renamed\tD/w.jpg\nend\n"},
    };
    const std::string written = read_file(layout.journal_path);
    for (const Case& c : cases) {
        std::ofstream(layout.journal_path, std::ios::binary | std::ios::trunc)
            << written << c.appended;
        const std::optional<JournalContents> read = read_commit_journal(layout.journal_path);
        ASSERT_TRUE(read) << c.label;
        EXPECT_EQ(read->made_folders, std::vector<std::string>{".inc_state"}) << c.label;
        EXPECT_EQ(read->moved_folders, std::vector<std::string>{"A"}) << c.label;
        EXPECT_EQ(read->moves, whole) << c.label;
    }

    // A journal cut off within its first batch announced nothing that was done.
    std::ofstream(layout.journal_path, std::ios::binary | std::ios::trunc)
        << written.substr(0, written.find("\nend\n"));
    const std::optional<JournalContents> first_cut = read_commit_journal(layout.journal_path);
    ASSERT_TRUE(first_cut);
    EXPECT_TRUE(first_cut->moves.empty());
    EXPECT_TRUE(first_cut->made_folders.empty());

    fs::remove(layout.journal_path);
    EXPECT_FALSE(read_commit_journal(layout.journal_path));
}

TEST(CommitJournal, ATakeBackTouchesOnlyWhatItsRunPlaced) {
    // One copy of the journal, in every state a kill can leave it in, beside what another
    // run may have put at its final place since.
    struct Case {
        const char* label;
        bool staged;           // the staged copy is still in the staging folder
        bool temp;             // a copy across file systems: its temporary file is there
        bool across;           // the journal's word is a copy across file systems
        const char* at_final;  // what stands at the final place: "ours", "theirs", "link" (a
                               // second name of the staged copy) or ""
        std::set<std::string> expected;  // the output folder afterwards
        std::size_t taken;
    };
    const Case cases[] = {
        {"moved", false, false, false, "ours", {"A/"}, 1},
        {"not moved, another run's file there",
         true,
         false,
         false,
         "theirs",
         {"A/", "A/x_1.jpg"},
         0},
        {"moved, then removed by hand", false, false, false, "", {"A/"}, 0},
        {"copy not started, another run's file there",
         true,
         false,
         true,
         "theirs",
         {"A/", "A/x_1.jpg"},
         0},
        {"copied, not renamed", false, true, true, "theirs", {"A/", "A/x_1.jpg"}, 0},
        {"copied and renamed", false, false, true, "ours", {"A/"}, 1},
        {"cut off while copying", true, true, true, "", {"A/"}, 0},
        // A move by a second name, then the first one gone (where no rename refuses to
        // replace), killed between the two.
        {"given its final name, its staged one not yet gone",
         true,
         false,
         false,
         "link",
         {"A/"},
         1},
    };
    for (const Case& c : cases) {
        if (std::string_view(c.at_final) == "link" && testing::ON_WINDOWS) continue;  // one call
        TempTree tree;
        const RunLayout layout = run_layout(tree.path("out"), "20250101_000000");
        const std::string temp = temp_file_prefix(layout.run_id) + "0.tmp";
        tree.dir("out/A");
        tree.dir("out/" + layout.staging_dir.filename().string() + "/A");
        if (c.staged) tree.file("out/.staging_20250101_000000/A/x.jpg", "ours");
        if (c.temp) tree.file("out/A/" + temp, "ours");
        if (std::string_view(c.at_final) == "link") {
            fs::create_hard_link(tree.path("out/.staging_20250101_000000/A/x.jpg"),
                                 tree.path("out/A/x_1.jpg"));
        } else if (*c.at_final != '\0') {
            tree.file("out/A/x_1.jpg", c.at_final);
        }
        JournalContents journal;
        journal.moves.push_back({"A/x.jpg", "A/x_1.jpg", c.across ? temp : ""});

        const TakenBack taken = take_back(layout, journal);
        EXPECT_EQ(taken.files, c.taken) << c.label;
        EXPECT_FALSE(taken.record) << c.label;
        std::set<std::string> listing = tree_listing(tree.path("out"));
        std::erase_if(listing, [](const std::string& rel) { return rel.starts_with(".staging_"); });
        EXPECT_EQ(listing, c.expected) << c.label;
        if (fs::exists(tree.path("out/A/x_1.jpg"))) {
            EXPECT_EQ(read_file(tree.path("out/A/x_1.jpg")), "theirs") << c.label;
        }
        // Taken back into the staging folder, so that a take-back cut short finds it there.
        if (c.taken > 0 && !c.across) {
            EXPECT_EQ(read_file(tree.path("out/.staging_20250101_000000/A/x.jpg")), "ours")
                << c.label;
        }
    }
}

// A source tree "src/<folder>/<rel>" planned into "out", with the run's staging folder.
class JournalRun : public ::testing::Test {
protected:
    void add(const std::string& rel, const std::string& content) {
        tree.file("src/" + rel, content);
        const auto slash = rel.find('/');
        diff.candidates.push_back(
            {tree.text("src/" + rel), rel.substr(0, slash), rel.substr(slash + 1)});
    }

    // Plans, stages and commits the candidates with `journal`; the staging folder stays
    // claimed.
    std::vector<std::string> commit(CommitJournal& journal, bool preserve = true) {
        planned = IncrementalCore::build_copy_plan(Options{.parent_dir = tree.text("src"),
                                                           .output_dir = tree.text("out"),
                                                           .preserve_structure = preserve},
                                                   diff);
        layout = layout_of(planned);
        fs::create_directories(layout.output_dir);
        staging = StagingFolder::claim(layout.output_dir, planned.run_id);
        return stage_and_commit(planned, layout, *staging, {}, {}, journal, 1);
    }

    TempTree tree;
    DiffResult diff;
    CopyPlan planned;
    RunLayout layout;
    std::optional<StagingFolder> staging;
};

TEST_F(JournalRun, AFailingRunsTakeBackLeavesAnotherRunsFilesInItsFolders) {
    // This run moves X whole and makes Y/new; another run then commits X/b.jpg and
    // Y/new/c.jpg before this run fails (its manifest, say).
    tree.dir("out/Y");
    tree.file("out/Y/old.txt", "there before");
    add("X/a.jpg", "a");
    add("X/deep/d.jpg", "d");
    add("Y/new/e.jpg", "e");
    const auto before = tree_listing(tree.path("out"));
    CommitJournal journal;
    const auto finals = commit(journal);
    ASSERT_EQ(finals.size(), 3u);
    tree.file("out/X/b.jpg", "another run's");
    tree.file("out/Y/new/c.jpg", "another run's");

    journal.roll_back();
    staging.reset();
    std::set<std::string> expected = before;
    expected.insert({"X/", "X/b.jpg", "Y/new/", "Y/new/c.jpg"});
    EXPECT_EQ(tree_listing(tree.path("out")), expected);
    EXPECT_EQ(read_file(tree.path("out/X/b.jpg")), "another run's");
}

TEST_F(JournalRun, StepsThatTurnOutOtherwiseAreJournaledBeforeTheyAreTaken) {
    // The n-th move finds its name taken (as when another run slips in) or refuses to
    // cross a file system: the commit goes another way, writes that down first, and a
    // take-back still leaves the output folder as it was.
    struct Case {
        const char* label;
        bool preserve;
        int error;
        std::vector<std::string> expected_finals;  // relative to the output folder
        std::string expected_line;                 // in the journal, after the first batch
    };
    const Case cases[] = {
        {"folder taken", true, EEXIST, {"A/x.jpg", "A/sub/y.jpg", "B/z.jpg"}, "folder\tA\n"},
        {"folder across file systems",
         true,
         EXDEV,
         {"A/x.jpg", "A/sub/y.jpg", "B/z.jpg"},
         "folder\tA\n"},
        {"file name taken", false, EEXIST, {"x_1.jpg", "y.jpg", "z.jpg"}, "file\tx.jpg\tx_1.jpg\n"},
        {"file across file systems",
         false,
         EXDEV,
         {"x.jpg", "y.jpg", "z.jpg"},
         "copy\tx.jpg\tx.jpg\t.quelvar-"},
    };
    for (const Case& c : cases) {
        tree.file("out/old.txt", "there before");
        const auto before = tree_listing(tree.path("out"));
        diff = {};
        add("A/x.jpg", "x");
        add("A/sub/y.jpg", "y");
        add("B/z.jpg", "z");
        CommitJournal journal;
        std::vector<std::string> finals;
        {
            const platform::FaultScope faults;
            platform::fail_nth(platform::Call::move_unless_taken, 1, c.error);
            finals = commit(journal, c.preserve);
            EXPECT_TRUE(platform::fault_happened(platform::Call::move_unless_taken)) << c.label;
        }
        ASSERT_EQ(finals.size(), c.expected_finals.size()) << c.label;
        const char* contents[] = {"x", "y", "z"};
        for (std::size_t i = 0; i < finals.size(); ++i) {
            EXPECT_EQ(to_path(finals[i]), tree.path("out/" + c.expected_finals[i])) << c.label;
            EXPECT_EQ(read_file(finals[i]), contents[i]) << c.label;
        }
        const std::string text = read_file(layout.journal_path);
        const std::size_t first_end = text.find("\nend\n");
        EXPECT_NE(text.find(c.expected_line, first_end), std::string::npos) << c.label << text;

        journal.roll_back();
        staging.reset();
        EXPECT_EQ(tree_listing(tree.path("out")), before) << c.label;
        fs::remove_all(tree.path("out"));
        fs::remove_all(tree.path("src"));
    }
}

}  // namespace
}  // namespace quelvar
