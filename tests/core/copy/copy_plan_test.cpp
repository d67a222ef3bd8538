/*
 * Tests how a copy plan is built: the destination each candidate gets, how clashing names are
 * numbered and which names are refused. Most tests feed made-up candidates through plan_into to
 * IncrementalCore::build_copy_plan and compare relative_destinations with a literal list, so the
 * order of candidates matters: an earlier one keeps the plain name and a later one is numbered.
 * Flat and preserved plans have separate tables, because flat planning also looks at what the
 * output folder holds. The RunIdTest cases check take_run_id with a scripted clock, so that
 * waiting for a free second does not depend on real time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/copy/plan_paths.hpp"
#include "core/incremental_core.hpp"
#include "core/paths.hpp"
#include "core/run_id.hpp"
#include "core/run_layout.hpp"
#include "tests/support/platform_skip.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::TempTree;

// Candidates that need not exist: planning reads only their names.
DiffResult flat_candidates(const std::vector<std::string>& names) {
    DiffResult diff;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Each name gets a source folder of its own, f0, f1 and so on, so two entries "a.jpg" are
        // different sources that clash only once their folders are dropped.
        const std::string folder = "f" + std::to_string(i);
        diff.candidates.push_back({"/nowhere/" + folder + "/" + names[i], folder, names[i]});
    }
    return diff;
}

// Takes pairs of source folder and path below it. The pair {"B", "x/IMG.jpg"} gets the source path
// /nowhere/B/x/IMG.jpg, which no test needs to exist.
DiffResult preserve_candidates(const std::vector<std::pair<std::string, std::string>>& pairs) {
    DiffResult diff;
    for (const auto& [folder, rel] : pairs) {
        diff.candidates.push_back(
            {std::string("/nowhere/").append(folder).append("/").append(rel), folder, rel});
    }
    return diff;
}

// Gives the destinations in plan order, without the staging folder that changes with each run id.
// The generic form has forward slashes on every platform, so expected lists are written one way.
std::vector<std::string> relative_destinations(const CopyPlan& plan) {
    std::vector<std::string> rels;
    for (const CopyPlanItem& item : plan.items) {
        rels.push_back(relative_destination(plan, item).generic_string());
    }
    return rels;
}

// The parent folder "p" is a mere placeholder, since the candidates are handed in ready made. Left
// empty, should_stop never interrupts the plan.
CopyPlan plan_into(const fs::path& output, bool preserve, const DiffResult& diff,
                   const StopPredicate& should_stop = {}) {
    const Options options{
        .parent_dir = "p", .output_dir = output.string(), .preserve_structure = preserve};
    return IncrementalCore::build_copy_plan(options, diff, should_stop);
}

TEST(CopyPlanTest, FlatNamesAreNumberedAgainstTheOutputFolderAndEachOther) {
    // One case below needs a dangling link, so the whole table is skipped where links cannot be
    // made.
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    struct Case {
        const char* label;
        std::vector<std::string> existing;  // "name/" is a folder, "name@" a dangling link
        std::vector<std::string> names;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> three = {"a.jpg", "a.jpg", "a.jpg"};
    // A name is first moved past what is on the disk, and the result is the base for numbering
    // within the plan. With a.jpg on disk all three start from a_1.jpg, so the second and third
    // become a_1_1.jpg and a_1_2.jpg. With only a_1.jpg on disk the base stays a.jpg, and its
    // numbers skip the taken 1: a_2.jpg, a_3.jpg.
    const Case cases[] = {
        {"nothing taken", {}, three, {"a.jpg", "a_1.jpg", "a_2.jpg"}},
        {"a.jpg taken: in-plan numbering starts from a_1",
         {"a.jpg"},
         three,
         {"a_1.jpg", "a_1_1.jpg", "a_1_2.jpg"}},
        {"a.jpg and a_1.jpg taken",
         {"a.jpg", "a_1.jpg"},
         three,
         {"a_2.jpg", "a_2_1.jpg", "a_2_2.jpg"}},
        {"only a_1.jpg taken", {"a_1.jpg"}, three, {"a.jpg", "a_2.jpg", "a_3.jpg"}},
        {"no suffix", {}, {"README", "README"}, {"README", "README_1"}},
        {"leading dot is no suffix", {}, {".bashrc", ".bashrc"}, {".bashrc", ".bashrc_1"}},
        {"last suffix only",
         {},
         {"archive.tar.gz", "archive.tar.gz"},
         {"archive.tar.gz", "archive.tar_1.gz"}},
        {"trailing dot is no suffix", {}, {"photo.", "photo."}, {"photo.", "photo._1"}},
        {"letter case is ignored", {}, {"A.JPG", "a.jpg"}, {"A.JPG", "a_1.jpg"}},
        {"unicode letter case is ignored",
         {},
         {"\u00C9T\u00C9.txt", "\u00E9t\u00E9.txt"},
         {"\u00C9T\u00C9.txt", "\u00E9t\u00E9_1.txt"}},
        {"a folder is taken", {"a.jpg/"}, {"a.jpg"}, {"a_1.jpg"}},
        {"a dangling link is taken", {"a.jpg@"}, {"a.jpg"}, {"a_1.jpg"}},
        {"other names do not matter", {"b.jpg"}, {"a.jpg"}, {"a.jpg"}},
    };
    for (const Case& c : cases) {
        // A fresh tree for each case, as entries left from one would take names in the next.
        TempTree tree;
        tree.dir("out");
        for (const std::string& name : c.existing) {
            if (name.ends_with('/')) {
                tree.dir("out/" + name);
            } else if (name.ends_with('@')) {
                // Nothing named "missing" is ever made, so a check that follows links would find
                // no file here and call the name free.
                tree.symlink("missing", "out/" + name.substr(0, name.size() - 1));
            } else {
                tree.file("out/" + name, "old");
            }
        }
        const CopyPlan plan = plan_into(tree.path("out"), false, flat_candidates(c.names));
        EXPECT_EQ(relative_destinations(plan), c.expected) << c.label;
    }
}

TEST(CopyPlanTest, FlatPlanWithoutOutputFolderNumbersOnlyAgainstItself) {
    TempTree tree;
    const CopyPlan plan =
        plan_into(tree.path("missing/out"), false, flat_candidates({"a.jpg", "A.jpg"}));
    // The clash is found without regard to letter case, but the number is added to the second
    // candidate's own spelling.
    EXPECT_EQ(relative_destinations(plan), (std::vector<std::string>{"a.jpg", "A_1.jpg"}));
    EXPECT_FALSE(fs::exists(tree.path("missing")));  // planning writes nothing
}

TEST(CopyPlanTest, PreservedPathsAreNumberedOnlyAgainstEachOther) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> candidates;
        std::vector<std::string> expected;
    };
    // Whole paths are compared, not file names. In the second case b/x/img.JPG clashes with
    // B/x/IMG.jpg and becomes img_1.JPG, which in turn takes the name of the third candidate, so
    // that one is numbered from its own name to img_1_1.jpg.
    const Case cases[] = {
        {"nested path", {{"2024-05", "sub/x.jpg"}}, {"2024-05/sub/x.jpg"}},
        {"folders differing in letter case",
         {{"B", "x/IMG.jpg"}, {"b", "x/img.JPG"}, {"b", "x/img_1.jpg"}},
         {"B/x/IMG.jpg", "b/x/img_1.JPG", "b/x/img_1_1.jpg"}},
        {"same name in other folders is no clash",
         {{"A", "x.jpg"}, {"B", "x.jpg"}, {"A", "y/x.jpg"}},
         {"A/x.jpg", "B/x.jpg", "A/y/x.jpg"}},
        {"numbering of a name without suffix",
         {{"A", "d/README"}, {"a", "D/readme"}},
         {"A/d/README", "a/D/readme_1"}},
    };
    for (const Case& c : cases) {
        TempTree tree;
        // Files already at those paths in the output folder are dealt with at commit.
        tree.file("out/A/x.jpg", "old");
        // This is the very path the first case plans, so its unnumbered result shows that the
        // output folder was not consulted.
        tree.file("out/2024-05/sub/x.jpg", "old");
        const CopyPlan plan = plan_into(tree.path("out"), true, preserve_candidates(c.candidates));
        EXPECT_EQ(relative_destinations(plan), c.expected) << c.label;
    }
}

TEST(CopyPlanTest, TheRunsOwnRecordsNeverTakeTheNameOfACopy) {
    // An old output folder used as a parent, hidden entries included: its ".inc_state" is a
    // subfolder like any other. And a file may bear the name of this run's manifest.
    TempTree tree;
    tree.dir("out");
    // last_run.json and runs below .inc_state count as taken from the start, so even their first
    // bearer is numbered. Letter case is ignored here too: .INC_STATE/Last_Run.json meets the
    // reserved name and then last_run_1.json, already given out, and so gets 2. Other names in
    // that folder stay free.
    const CopyPlan preserved = plan_into(tree.path("out"), true,
                                         preserve_candidates({{".inc_state", "last_run.json"},
                                                              {".inc_state", "runs"},
                                                              {".INC_STATE", "Last_Run.json"},
                                                              {".inc_state", "other.json"}}));
    EXPECT_EQ(relative_destinations(preserved),
              (std::vector<std::string>{".inc_state/last_run_1.json", ".inc_state/runs_1",
                                        ".INC_STATE/Last_Run_2.json", ".inc_state/other.json"}));

    // Flat: the manifest's name may be any of the next seconds' ids; the run's own is numbered.
    std::vector<std::string> names = {".inc_state"};
    // The plan reads the clock itself, some time after this line. Offering the ids from one second
    // before to three seconds after makes it near certain that one of them is the id the plan
    // takes.
    const auto now = std::chrono::system_clock::now();
    for (int s = -1; s <= 3; ++s) {
        names.push_back(manifest_file_name(
            format_run_id(std::chrono::system_clock::to_time_t(now + std::chrono::seconds(s)))));
    }
    const CopyPlan flat = plan_into(tree.path("out"), false, flat_candidates(names));
    const std::vector<std::string> rels = relative_destinations(flat);
    // In a flat plan the name of the state folder is itself reserved, as a file of that name would
    // stand where the folder belongs.
    EXPECT_EQ(rels.front(), ".inc_state_1");
    const std::string own = manifest_file_name(flat.run_id);
    // Only the manifest name of this very run is numbered. Those of the neighbouring seconds are
    // ordinary files and keep their names.
    for (std::size_t i = 1; i < names.size(); ++i) {
        EXPECT_EQ(rels[i], names[i] == own ? "增量清单_" + flat.run_id + "_1.csv" : names[i]);
    }
    // Guards the loop above: had planning taken longer than the seconds offered, no name would
    // equal `own` and the loop would never have checked a numbered one.
    EXPECT_NE(std::find(names.begin(), names.end(), own), names.end()) << flat.run_id;
}

TEST(CopyPlanTest, PlanRecordsRunIdFoldersAndUnchangedCandidateFields) {
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    TempTree tree;
    tree.dir("real/out");
    tree.symlink(tree.text("real"), "link");
    const DiffResult diff = preserve_candidates({{"B", "x/IMG.jpg"}, {"b", "x/img.JPG"}});
    // The path goes through a link, a ".." and a trailing slash. It leads to real/out, and the
    // plan must record that resolved form, since the staging path is built on it.
    const Options options{.parent_dir = "p", .output_dir = tree.text("link/../link/out/")};
    const CopyPlan plan = IncrementalCore::build_copy_plan(options, diff);

    EXPECT_TRUE(std::regex_match(plan.run_id, std::regex(R"(\d{8}_\d{6})"))) << plan.run_id;
    EXPECT_EQ(plan.output_dir, tree.text("real/out"));
    EXPECT_EQ(plan.staging_dir, tree.text("real/out/.staging_" + plan.run_id));
    ASSERT_EQ(plan.items.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const Candidate& candidate = diff.candidates[i];
        EXPECT_EQ(plan.items[i].src, candidate.source_path);
        EXPECT_EQ(plan.items[i].source_folder, candidate.source_folder);
        // rel_path keeps naming the source as it was found, while the number goes into dst alone.
        EXPECT_EQ(plan.items[i].rel_path, candidate.rel_path);  // also when numbered
    }
    EXPECT_EQ(plan.items[1].dst, plan.staging_dir + "/b/x/img_1.JPG");
    EXPECT_NO_THROW(static_cast<void>(layout_of(plan)));
}

TEST(CopyPlanTest, StopIsAskedBeforeEachCandidate) {
    TempTree tree;
    int asked = 0;
    // The callback would stop at once, so getting a plan back shows that it is not asked when
    // there are no candidates.
    const CopyPlan empty = plan_into(tree.path("out"), true, DiffResult{}, [&] {
        ++asked;
        return true;
    });
    EXPECT_TRUE(empty.items.empty());
    EXPECT_EQ(empty.staging_dir, path_text(tree.path("out") / (".staging_" + empty.run_id)));
    EXPECT_EQ(asked, 0);

    const DiffResult diff = flat_candidates({"a", "b", "c"});
    EXPECT_THROW(plan_into(tree.path("out"), false, diff, [] { return true; }), CancelledError);
    asked = 0;
    // True on the third ask. Three asks for three candidates, ending in an exception, mean one ask
    // for each and the last one still before its candidate is done.
    EXPECT_THROW(plan_into(tree.path("out"), false, diff, [&] { return ++asked == 3; }),
                 CancelledError);
    EXPECT_EQ(asked, 3);
}

TEST(CopyPlanTest, NamesThatWouldLeaveTheStagingFolderAreRefused) {
    struct Case {
        const char* label;
        bool preserve;
        Candidate candidate;
    };
    // "a" with "b/../../../x.jpg" enters two folders and leaves three, ending beside the staging
    // folder. "./x.jpg" would leave nothing, yet it is refused as well: each component has to be a
    // real name.
    const Case cases[] = {
        {"folder ..", true, {"/s/x.jpg", "..", "x.jpg"}},
        {"rel_path climbing out", true, {"/s/a/x.jpg", "a", "../../x.jpg"}},
        {"rel_path through ..", true, {"/s/a/x.jpg", "a", "b/../../../x.jpg"}},
        {"absolute rel_path", true, {"/s/a/x.jpg", "a", "/etc/x.jpg"}},
        {"folder with a separator", true, {"/s/a/x.jpg", "a/../..", "x.jpg"}},
        {"dot component", true, {"/s/a/x.jpg", "a", "./x.jpg"}},
        {"empty folder", true, {"/s/x.jpg", "", "x.jpg"}},
        {"flat name ..", false, {"/s/a/..", "a", ".."}},
        {"flat name empty", false, {"/s/a/", "a", ""}},
    };
    for (const Case& c : cases) {
        TempTree tree;
        DiffResult diff;
        // A valid candidate comes first, so the bad one has to fail the whole plan and not just be
        // left out.
        diff.candidates = {{"/s/a/ok.jpg", "a", "ok.jpg"}, c.candidate};
        EXPECT_THROW(plan_into(tree.path("out"), c.preserve, diff), fs::filesystem_error)
            << c.label;
    }
}

TEST(CopyPlanTest, ManyClashingCandidatesPlanInLinearTime) {
    TempTree tree;
    const DiffResult diff = preserve_candidates(
        std::vector<std::pair<std::string, std::string>>(100'000, {"A", "x.jpg"}));
    // A steady clock, so that setting the system time during the test cannot spoil the
    // measurement.
    const auto start = std::chrono::steady_clock::now();
    const CopyPlan plan = plan_into(tree.path("out"), true, diff);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(plan.items.size(), 100'000u);
    // The first keeps x.jpg and the others count from 1, so the last of 100'000 carries 99999.
    EXPECT_EQ(relative_destination(plan, plan.items.back()), "A/x_99999.jpg");
    // Numbering every clash from 1 again would take hours; linear numbering a second or two
    // even in the sanitised build.
    EXPECT_LT(elapsed, std::chrono::seconds(30));
}

// The local moment whose run id is `id` ("%Y%m%d_%H%M%S").
std::time_t moment_of(const std::string& id) {
    std::tm moment{};
    // tm_year counts from 1900 and tm_mon from 0: "20250101_000001" gives 125 and 0. The time
    // digits start at index 9, past the underscore at 8.
    moment.tm_year = std::stoi(id.substr(0, 4)) - 1900;
    moment.tm_mon = std::stoi(id.substr(4, 2)) - 1;
    moment.tm_mday = std::stoi(id.substr(6, 2));
    moment.tm_hour = std::stoi(id.substr(9, 2));
    moment.tm_min = std::stoi(id.substr(11, 2));
    moment.tm_sec = std::stoi(id.substr(13, 2));
    // Leaves it to mktime to find out whether daylight saving time applies at that local moment.
    moment.tm_isdst = -1;
    return std::mktime(&moment);
}

TEST(RunIdTest, TakenIdsWaitForAnotherSecond) {
    struct Case {
        const char* label;
        std::vector<std::string> existing;
        std::vector<std::string> clock;  // the ids of successive readings; the last repeats
        std::string expected;
        std::size_t reads;
    };
    // A manifest, a run folder or a staging folder is each enough to take an id. A free id costs
    // one reading and every reading that shows a taken one costs another: in "run folder taken"
    // the same second is read three times and the fourth reading is free. Any free second will do,
    // even an earlier one after the clock stepped back.
    const Case cases[] = {
        {"free", {}, {"20250101_000001"}, "20250101_000001", 1},
        {"manifest taken",
         {"增量清单_20250101_000001.csv"},
         {"20250101_000001", "20250101_000002"},
         "20250101_000002",
         2},
        {"run folder taken",
         {".inc_state/runs/run_20250101_000001/"},
         {"20250101_000001", "20250101_000001", "20250101_000001", "20250101_000002"},
         "20250101_000002",
         4},
        {"staging folder taken",
         {".staging_20250101_000001/"},
         {"20250101_000001", "20250101_000002"},
         "20250101_000002",
         2},
        {"next second taken too",
         {"增量清单_20250101_000001.csv", ".inc_state/runs/run_20250101_000002/"},
         {"20250101_000001", "20250101_000002", "20250101_000003"},
         "20250101_000003",
         3},
        {"clock stepped back to a free second",
         {"增量清单_20250101_010000.csv"},
         {"20250101_010000", "20250101_005959"},
         "20250101_005959",
         2},
        {"other runs do not matter",
         {"增量清单_20250101_000009.csv", ".staging_20250101_000008/"},
         {"20250101_000001"},
         "20250101_000001",
         1},
    };
    for (const Case& c : cases) {
        TempTree tree;
        tree.dir("out");
        for (const std::string& name : c.existing) {
            if (name.ends_with('/'))
                tree.dir("out/" + name);
            else
                tree.file("out/" + name);
        }
        std::size_t reads = 0;
        // The index stops at the last entry, so a run that reads more often than scripted sees
        // that id again instead of reading past the end; the count of reads then shows it.
        const Clock clock{
            .wall = [&] { return moment_of(c.clock[std::min(reads++, c.clock.size() - 1)]); }};
        EXPECT_EQ(take_run_id(tree.path("out"), clock), c.expected) << c.label;
        EXPECT_EQ(reads, c.reads) << c.label;
    }
}

TEST(RunIdTest, TwoQuickRunsKeepTheirOwnRecords) {
    TempTree tree;
    tree.file("src/a/x.jpg", "x");
    DiffResult diff;
    diff.candidates = {{tree.text("src/a/x.jpg"), "a", "x.jpg"}};
    const Options options{.parent_dir = tree.text("src"), .output_dir = tree.text("out")};

    // Three runs within two seconds: the second reading of a run shows the next second.
    int readings = 0;
    // Halving the count gives the seconds 0, 0, 1, 1, 2. The first run takes second 0 on reading
    // 0; the second finds it taken on reading 1 and takes second 1 on reading 2; the third does
    // the same on readings 3 and 4.
    const Clock quick{.wall = [&] { return moment_of("20250101_000000") + readings++ / 2; }};
    std::vector<std::string> ids;
    for (int run = 0; run < 3; ++run) {
        const CopyPlan plan = IncrementalCore::build_copy_plan(options, diff, {}, quick);
        IncrementalCore::execute_plan(plan);
        // execute_plan writes no manifest, so the test does it. This file is what makes the id
        // taken for the next run.
        tree.file("out/" + manifest_file_name(plan.run_id), "run " + std::to_string(run));
        ids.push_back(plan.run_id);
    }
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_NE(ids[0], ids[2]);
    // Had two runs shared an id, the later manifest would have replaced the earlier one and its
    // text would be wrong here.
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(testing::read_file(tree.path("out/" + manifest_file_name(ids[run]))),
                  "run " + std::to_string(run));
    }
}

}  // namespace
}  // namespace quelvar
