/*
 * Tests IncrementalCore::execute_plan on real folders. A run first copies the items into a staging
 * folder inside the output folder, then commits them by moves, numbering names that are taken, and
 * returns the final paths in plan order. A run that fails or is stopped has to leave the output
 * folder as it was, so those tests compare its listing before and after. Failures are brought
 * about by spoiling sources between planning and copying, by files that stand where folders are
 * needed, by a tiny disk, and by platform::fail_nth, which makes a chosen move fail.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/incremental_core.hpp"
#include "core/paths.hpp"
#include "core/platform/faults.hpp"
#include "tests/core/copy/staged_copy_fixture.hpp"
#include "tests/support/platform_skip.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/support/tiny_file_system.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::read_file;
using testing::StagedCopy;
using testing::staging_folders;
using testing::TempTree;
using testing::tree_listing;

TEST_F(StagedCopy, CopiesEveryFileThenCommitsItInPlanOrder) {
    // Two destinations that differ only in letter case: where the disk ignores case they
    // share one folder, and still neither replaces the other.
    add("B", "x/IMG.jpg", "one");
    // Kept outside "src", because where the disk ignores letter case src/b/x/img.JPG would be the
    // same file as the first source.
    tree.file("elsewhere/img.JPG", "two");
    diff.candidates.push_back({tree.text("elsewhere/img.JPG"), "b", "x/img.JPG"});
    add("c", "flat.txt", "three");
    const CopyPlan p = plan();
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    // i counts the files done, from 1, so the item just copied is items[i - 1].
    const auto finals = IncrementalCore::execute_plan(p, {}, [&](std::size_t i, std::size_t total) {
        // Reported after the copy into the staging folder, before anything is committed.
        EXPECT_TRUE(fs::exists(p.items[i - 1].dst));
        EXPECT_FALSE(fs::exists(tree.path("out/B")));
        progress.emplace_back(i, total);
    });
    EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));
    // The returned paths keep the spelling of the plan, "out/b", even where the disk has a single
    // folder and shows it as "B".
    EXPECT_EQ(finals, (std::vector<std::string>{tree.text("out/B/x/IMG.jpg"),
                                                tree.text("out/b/x/img_1.JPG"),
                                                tree.text("out/c/flat.txt")}));
    EXPECT_EQ(read_file(finals[0]), "one");
    EXPECT_EQ(read_file(finals[1]), "two");
    EXPECT_EQ(read_file(finals[2]), "three");
    if (testing::names_ignore_case(tree.root())) {
        EXPECT_EQ(tree_listing(tree.path("out")),
                  (std::set<std::string>{"B/", "B/x/", "B/x/IMG.jpg", "B/x/img_1.JPG", "c/",
                                         "c/flat.txt"}));
    } else {
        EXPECT_EQ(tree_listing(tree.path("out")),
                  (std::set<std::string>{"B/", "B/x/", "B/x/IMG.jpg", "b/", "b/x/", "b/x/img_1.JPG",
                                         "c/", "c/flat.txt"}));
    }
}

TEST_F(StagedCopy, EmptyPlanLeavesNothingBehind) {
    tree.dir("out");
    int calls = 0;
    // The comma expression counts the ask and then answers false. With no items neither callback
    // is due, so the count stays 0.
    const auto finals = IncrementalCore::execute_plan(
        plan(), [&] { return ++calls, false; }, [&](auto, auto) { ++calls; });
    EXPECT_TRUE(finals.empty());
    EXPECT_EQ(calls, 0);
    // The staging folder is gone as well, not just empty.
    EXPECT_TRUE(tree_listing(tree.path("out")).empty());
}

TEST_F(StagedCopy, LeftoverStagingFolderOfTheSameRunIdIsReplaced) {
    add("a", "x.txt", "new");
    const CopyPlan p = plan();
    // Made after planning, since a staging folder that is already there makes its id count as
    // taken and the plan would have chosen another. No living run holds this one, so it is cleared
    // and used.
    tree.file("out/" + fs::path(p.staging_dir).filename().string() + "/a/x.txt", "stale");
    tree.file("out/.staging_19990101_000000/keep.txt", "other run");
    const auto finals = IncrementalCore::execute_plan(p);
    EXPECT_EQ(read_file(finals.at(0)), "new");
    // Only the staging folder of this run's id may be touched. Another id's folder stays, contents
    // included.
    EXPECT_EQ(staging_folders(tree.path("out")),
              (std::vector<std::string>{".staging_19990101_000000/",
                                        ".staging_19990101_000000/keep.txt"}));
}

TEST_F(StagedCopy, CommitNumbersNamesTakenInTheOutputFolder) {
    struct Case {
        const char* label;
        std::vector<std::string> existing;  // "name/" is a folder
        std::vector<std::string> planned;   // relative paths below source folder A
        std::vector<std::string> expected;  // final paths below the output folder
    };
    // A plan that preserves folders does not look at the output folder, so the numbers against
    // existing entries come from the commit. In the third case x.jpg is taken and becomes x_1.jpg;
    // the planned x_1.jpg then finds that name used by the file just committed and becomes
    // x_1_1.jpg.
    const Case cases[] = {
        {"taken once", {"A/x.jpg"}, {"x.jpg"}, {"A/x_1.jpg"}},
        {"taken twice", {"A/x.jpg", "A/x_1.jpg"}, {"x.jpg"}, {"A/x_2.jpg"}},
        {"commit sees files committed before",
         {"A/x.jpg"},
         {"x.jpg", "x_1.jpg"},
         {"A/x_1.jpg", "A/x_1_1.jpg"}},
        {"a folder is taken, never entered", {"A/x.jpg/"}, {"x.jpg"}, {"A/x_1.jpg"}},
        {"no suffix", {"A/README"}, {"README"}, {"A/README_1"}},
        {"new folders beside a taken name",
         {"A/x.jpg"},
         {"x.jpg", "new/y.jpg", "new/deeper/z.jpg"},
         {"A/x_1.jpg", "A/new/y.jpg", "A/new/deeper/z.jpg"}},
    };
    for (const Case& c : cases) {
        // A tree of its own for each case, because the fixture's tree would carry files from one
        // case into the next.
        TempTree local;
        for (const std::string& name : c.existing) {
            if (name.ends_with('/'))
                local.dir("out/" + name);
            else
                local.file("out/" + name, "old");
        }
        DiffResult d;
        for (const std::string& rel : c.planned) {
            local.file("src/A/" + rel, "new " + rel);
            d.candidates.push_back({local.text("src/A/" + rel), "A", rel});
        }
        const Options options{.parent_dir = local.text("src"), .output_dir = local.text("out")};
        const auto finals =
            IncrementalCore::execute_plan(IncrementalCore::build_copy_plan(options, d));
        ASSERT_EQ(finals.size(), c.expected.size()) << c.label;
        for (std::size_t i = 0; i < finals.size(); ++i) {
            EXPECT_EQ(finals[i], local.text("out/" + c.expected[i])) << c.label;
            EXPECT_EQ(read_file(finals[i]), "new " + c.planned[i]) << c.label;
        }
        // What was there before is never replaced. Folders have no contents to compare here and
        // are passed over.
        for (const std::string& name : c.existing) {
            if (!name.ends_with('/')) {
                EXPECT_EQ(read_file(local.path("out/" + name)), "old") << c.label;
            }
        }
        EXPECT_TRUE(staging_folders(local.path("out")).empty()) << c.label;
    }
}

TEST_F(StagedCopy, FilesOfOneFolderNeedNotFollowEachOther) {
    add("B", "1", "b1");
    add("C", "2", "c2");
    add("B", "sub/3", "b3");
    // Its name is free in B too, so it needs no number even where B and b are one folder.
    add("b", "4", "b4");  // differs from B in letter case only
    add("C", "sub/5", "c5");
    const auto finals = IncrementalCore::execute_plan(plan());
    // The results follow the plan, although the files of B and C alternate in it and a new folder
    // may be committed in a single move.
    EXPECT_EQ(finals, (std::vector<std::string>{tree.text("out/B/1"), tree.text("out/C/2"),
                                                tree.text("out/B/sub/3"), tree.text("out/b/4"),
                                                tree.text("out/C/sub/5")}));
    const char* contents[] = {"b1", "c2", "b3", "b4", "c5"};
    for (std::size_t i = 0; i < finals.size(); ++i) EXPECT_EQ(read_file(finals[i]), contents[i]);
    EXPECT_TRUE(staging_folders(tree.path("out")).empty());
}

TEST_F(StagedCopy, TwoItemsStagedUnderOneNameFailTheRun) {
    // What a file system that ignores letter case makes of B/x.jpg and b/X.JPG.
    add("a", "1", "first");
    add("a", "2", "second");
    tree.dir("out");
    const CopyPlan planned = plan();
    // Put together by hand, because build_copy_plan would have numbered the second item. Both
    // items get the same destination in the staging folder.
    const CopyPlan clash{
        planned.run_id,
        planned.output_dir,
        planned.staging_dir,
        {planned.items[0], {planned.items[1].src, planned.items[0].dst, "a", "2"}}};
    try {
        IncrementalCore::execute_plan(clash);
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& e) {
        // The second copy must fail on the existing name. Overwriting would lose the first file
        // without any error.
        EXPECT_EQ(e.code(), std::errc::file_exists);
    }
    expect_nothing_of_the_run({});
}

TEST_F(StagedCopy, FlatCommitNumbersAFileThatAppearedAfterPlanning) {
    add("a", "x.jpg", "new");
    const CopyPlan p = plan(false);
    // Written after planning, so the plan still says x.jpg and only the commit can notice that the
    // name is taken.
    tree.file("out/x.jpg", "arrived");
    const auto finals = IncrementalCore::execute_plan(p);
    EXPECT_EQ(finals, std::vector<std::string>{tree.text("out/x_1.jpg")});
    EXPECT_EQ(read_file(tree.path("out/x.jpg")), "arrived");
}

TEST_F(StagedCopy, StopDuringStagingLeavesNothingOfTheRun) {
    for (int i = 0; i < 4; ++i) add("a", "f" + std::to_string(i), "data");
    tree.file("out/earlier.txt", "kept");
    const auto before = tree_listing(tree.path("out"));
    // Both rounds use the same sources and output folder, which works only because a stopped run
    // leaves nothing there.
    for (const int stop_at : {1, 3}) {  // before the first copy, and after two copies
        int asked = 0;
        std::vector<std::size_t> progress;
        EXPECT_THROW(IncrementalCore::execute_plan(
                         plan(), [&] { return ++asked == stop_at; },
                         [&](std::size_t i, std::size_t) { progress.push_back(i); }),
                     CancelledError);
        // Each ask comes before a copy and each report after one, so stopping at ask 3 leaves two
        // reports.
        EXPECT_EQ(progress.size(), static_cast<std::size_t>(stop_at - 1));
        expect_nothing_of_the_run(before);
    }
}

TEST_F(StagedCopy, StopDuringOneLargeFileIsNoticedWithinIt) {
    if (testing::running_under_wine())
        GTEST_SKIP() << "Wine's CopyFileExW reports no progress within a file";
    // 96 MiB, enough for the copy to ask at least once more before it ends. The size_t operand
    // makes the shift work in the type that the string's length has.
    add("a", "large.bin", std::string(std::size_t{96} << 20, 'L'));
    int asked = 0;
    int progress = 0;
    // The first ask comes before the file, the next ones while it is copied.
    EXPECT_THROW(IncrementalCore::execute_plan(
                     plan(), [&] { return ++asked == 2; }, [&](auto, auto) { ++progress; }),
                 CancelledError);
    // A yes is final: the run does not ask again on its way out.
    EXPECT_EQ(asked, 2);
    // Progress counts finished files, and this one was cut short.
    EXPECT_EQ(progress, 0);
    expect_nothing_of_the_run({});
}

TEST_F(StagedCopy, StopAfterTheLastCopyHasNoEffect) {
    add("a", "x", "1");
    add("a", "y", "2");
    bool stop = false;
    // Set by the report for the last file, when every ask has already been made. The commit does
    // not ask, so the run completes: a half-made commit is never left by a stop.
    const auto finals = IncrementalCore::execute_plan(
        plan(), [&] { return stop; }, [&](std::size_t i, std::size_t total) { stop = i == total; });
    EXPECT_EQ(finals.size(), 2u);
    EXPECT_TRUE(fs::exists(tree.path("out/a/y")));
}

TEST_F(StagedCopy, SourceFailuresDuringStagingLeaveNothingOfTheRun) {
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    struct Case {
        const char* label;
        void (*spoil)(const TempTree&);
    };
    // Each case spoils the second of three sources, so one file is already staged when the failure
    // comes and has to be cleared away.
    const Case cases[] = {
        {"source vanished", [](const TempTree& t) { fs::remove(t.path("src/a/2")); }},
        {"link to a missing file",
         [](const TempTree& t) {
             fs::remove(t.path("src/a/2"));
             t.symlink(t.text("src/a/gone"), "src/a/2");
         }},
        {"source became a folder",
         [](const TempTree& t) {
             fs::remove(t.path("src/a/2"));
             t.dir("src/a/2");
         }},
    };
    for (const Case& c : cases) {
        TempTree local;
        DiffResult d;
        for (const char* name : {"1", "2", "3"}) {
            local.file(std::string("src/a/") + name, "data");
            d.candidates.push_back({local.text(std::string("src/a/") + name), "a", name});
        }
        local.file("out/earlier.txt", "kept");
        const auto before = tree_listing(local.path("out"));
        const Options options{.parent_dir = local.text("src"), .output_dir = local.text("out")};
        const CopyPlan p = IncrementalCore::build_copy_plan(options, d);
        // After planning and before copying, so the plan is valid and the failure can arise only
        // while staging.
        c.spoil(local);
        try {
            IncrementalCore::execute_plan(p);
            ADD_FAILURE() << c.label << ": no error";
        } catch (const fs::filesystem_error& e) {
            // The error names the source as the plan lists it. For the dangling link that is the
            // link, not the missing target.
            EXPECT_EQ(e.path1(), local.path("src/a/2")) << c.label;
        }
        EXPECT_EQ(tree_listing(local.path("out")), before) << c.label;
    }
}

TEST_F(StagedCopy, CopiesThatCannotFitAreRefusedBeforeAnythingIsWritten) {
    const testing::TinyFileSystem disk(tree.path("out"), "1m");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    add("a", "small", "fits");
    // 2 << 20 is 2'097'152 bytes. With the 4 bytes of "small" that still rounds to the 2.0 MB in
    // the message, against the 1.0 MB this disk offers.
    add("a", "large", std::string(2 << 20, 'q'));
    try {
        IncrementalCore::execute_plan(plan());
        ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "输出目录空间不足：需要 2.0 MB，可用 1.0 MB");
    }
    // The small file would have fitted, yet it is not left either: the sum is checked before the
    // first copy.
    expect_nothing_of_the_run({});
}

TEST_F(StagedCopy, FullDiskLeavesNothingOfTheRun) {
    // Few bytes, but every file takes a whole page of this disk: the count of bytes fits,
    // the copies do not.
    const testing::TinyFileSystem disk(tree.path("out"), "1m");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    // 300 bytes pass the check of free space. With pages of 4 KiB the disk holds 256 of them, so
    // the space runs out before the last file is staged.
    for (int i = 0; i < 300; ++i) add("a", "f" + std::to_string(i), "x");
    try {
        IncrementalCore::execute_plan(plan());
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_space_on_device);
    }
    expect_nothing_of_the_run({});
}

// Makes `existing` in "out" ("name/" a folder, else a file holding "old") and a source file
// holding "new" for each "folder/rel" of `planned`; returns those files as candidates.
DiffResult commit_case(const TempTree& local, const std::vector<std::string>& existing,
                       const std::vector<std::string>& planned) {
    for (const std::string& name : existing) {
        if (name.ends_with('/'))
            local.dir("out/" + name);
        else
            local.file("out/" + name, "old");
    }
    DiffResult d;
    for (const std::string& rel : planned) {
        local.file("src/" + rel, "new");
        // Splits at the first slash: "A/sub/w.jpg" gives folder A and path sub/w.jpg. Each planned
        // name needs a slash; without one npos + 1 wraps to 0 and the whole name would serve as
        // both.
        const auto slash = rel.find('/');
        d.candidates.push_back(
            {local.text("src/" + rel), rel.substr(0, slash), rel.substr(slash + 1)});
    }
    return d;
}

TEST_F(StagedCopy, CommitFailureTakesBackWhatWasCommitted) {
    struct Case {
        const char* label;
        std::vector<std::string> existing;  // "name/" is a folder; a file where a folder is
                                            // needed makes that item's move fail
        std::vector<std::string> planned;   // "folder/rel"
    };
    // A name without a slash in `existing`, such as "B", is a plain file that blocks the folder B.
    // In the second case A has by then moved whole, with sub inside, and must go again. In the
    // third A was there before, so only x.jpg, deep/new and sub may be taken out of it, while
    // old.txt and the empty deep stay.
    const Case cases[] = {
        {"first move", {"A"}, {"A/x.jpg", "B/y.jpg", "C/z.jpg"}},
        {"middle move after a folder moved whole",
         {"B"},
         {"A/x.jpg", "A/sub/w.jpg", "B/y.jpg", "C/z.jpg"}},
        {"middle move after files moved into a folder that was there",
         {"A/", "A/old.txt", "A/deep/", "C"},
         {"A/x.jpg", "A/deep/new/y.jpg", "A/sub/w.jpg", "B/v.jpg", "C/z.jpg"}},
    };
    for (const Case& c : cases) {
        TempTree local;
        const DiffResult d = commit_case(local, c.existing, c.planned);
        const auto before = tree_listing(local.path("out"));
        const Options options{.parent_dir = local.text("src"), .output_dir = local.text("out")};
        EXPECT_THROW(IncrementalCore::execute_plan(IncrementalCore::build_copy_plan(options, d)),
                     fs::filesystem_error)
            << c.label;
        // Compares folders as well as files, so a folder the run created and left empty would
        // show.
        EXPECT_EQ(tree_listing(local.path("out")), before) << c.label;
    }
}

TEST_F(StagedCopy, AMoveThatFailsHalfWayTakesBackWhatWasCommitted) {
    // The disk fails at the n-th move of the commit: the moves before it are taken back, and
    // the output folder is exactly as it was.
    struct Case {
        const char* label;
        std::vector<std::string> existing;  // "name/" is a folder
        std::vector<std::string> planned;   // "folder/rel"
        bool preserve;
        int failing_move;
    };
    // failing_move counts moves, not files. A folder the output lacks moves whole, so the four
    // files of the second case make three moves, A, B and C, and the third is the last. Where A
    // and B exist each file moves by itself, and the second move is A/y.jpg.
    const Case cases[] = {
        {"2nd of 3 folders", {}, {"A/x.jpg", "B/y.jpg", "C/z.jpg"}, true, 2},
        {"last of 3 folders", {}, {"A/x.jpg", "A/sub/w.jpg", "B/y.jpg", "C/z.jpg"}, true, 3},
        {"2nd of 3 files into folders that were there",
         {"A/", "A/old.jpg", "B/"},
         {"A/x.jpg", "A/y.jpg", "B/z.jpg"},
         true,
         2},
        {"2nd of 3 files, flat", {"old.txt"}, {"A/x.jpg", "B/y.jpg", "C/z.jpg"}, false, 2},
    };
    for (const Case& c : cases) {
        TempTree local;
        // The first case has no existing entries, and the listing taken before the run needs the
        // folder.
        local.dir("out");
        const DiffResult d = commit_case(local, c.existing, c.planned);
        const auto before = tree_listing(local.path("out"));
        const Options options{.parent_dir = local.text("src"),
                              .output_dir = local.text("out"),
                              .preserve_structure = c.preserve};
        const CopyPlan p = IncrementalCore::build_copy_plan(options, d);
        // One scope for each case, opened before the fault is set and kept until the fault has
        // been checked. Planning is already done by then, so only the run itself can meet the
        // fault.
        const platform::FaultScope faults;
        platform::fail_nth(platform::Call::move_unless_taken, c.failing_move, EIO);
        try {
            IncrementalCore::execute_plan(p);
            ADD_FAILURE() << c.label << ": no error";
        } catch (const fs::filesystem_error& e) {
            EXPECT_EQ(e.code(), std::errc::io_error) << c.label;
        }
        // Ties the I/O error to the fault that was set, and not to some real trouble of the disk.
        EXPECT_TRUE(platform::fault_happened(platform::Call::move_unless_taken)) << c.label;
        EXPECT_EQ(tree_listing(local.path("out")), before) << c.label;
    }
}

TEST_F(StagedCopy, AMoveRefusedAcrossFileSystemsFallsBackToCopying) {
    // A mount point inside the output folder: a folder that cannot move whole goes file by
    // file, a file that cannot move is copied; the outcome is the same as without it.
    struct Case {
        const char* label;
        bool preserve;
        std::set<std::string> expected;
    };
    // With folders preserved the first move is that of A as a whole; once refused, A is created
    // and its contents are moved one by one. In the flat case the first move is x.jpg itself,
    // which is copied instead, while w.jpg moves as usual.
    const Case cases[] = {
        {"folder moved file by file", true, {"A/", "A/x.jpg", "A/sub/", "A/sub/w.jpg"}},
        {"file copied, flat", false, {"x.jpg", "w.jpg"}},
    };
    add("A", "x.jpg", "x");
    add("A", "sub/w.jpg", "w");
    for (const Case& c : cases) {
        const CopyPlan p = plan(c.preserve);
        const platform::FaultScope faults;
        platform::fail_nth(platform::Call::move_unless_taken, 1, EXDEV);
        const auto finals = IncrementalCore::execute_plan(p);
        EXPECT_TRUE(platform::fault_happened(platform::Call::move_unless_taken)) << c.label;
        // The listing is exact, so a staged original left over after a copy would show as well.
        EXPECT_EQ(tree_listing(tree.path("out")), c.expected) << c.label;
        ASSERT_EQ(finals.size(), 2u) << c.label;
        EXPECT_EQ(read_file(finals[0]), "x") << c.label;
        EXPECT_EQ(read_file(finals[1]), "w") << c.label;
        // The sources serve both cases, but files left here would make the next run number its
        // names.
        fs::remove_all(tree.path("out"));
    }
}

TEST_F(StagedCopy, LinksInTheOutputFolderAreNeverFollowed) {
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    // A link where the run would create or enter a folder, or one that appears there while
    // the run stages its copies: nothing lands at the link's target.
    add("dump_00", "a/x.jpg", "x");
    add("dump_01", "y.jpg", "y");
    tree.dir("elsewhere");
    tree.symlink(tree.text("elsewhere"), "out/dump_00");
    // Lists the whole tree and not just "out", so that a file written through the link into
    // "elsewhere" would be seen.
    const auto before = tree_listing(tree.root());
    try {
        IncrementalCore::execute_plan(plan());
        ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "输出目录中存在符号链接，为避免写到输出目录之外，本次未做任何拷贝：" +
                      tree.text("out/dump_00"));
    }
    EXPECT_EQ(tree_listing(tree.root()), before);

    fs::remove(tree.path("out/dump_00"));
    // A real folder this time, so the run passes the check made before copying.
    tree.dir("out/dump_01");
    const CopyPlan p = plan();
    EXPECT_THROW(IncrementalCore::execute_plan(p, {},
                                               [&](std::size_t i, std::size_t) {
                                                   // Acts on the first report only. By then the early
                                                   // check is over and nothing is committed, so the
                                                   // link has to be noticed at the commit itself.
                                                   if (i != 1) return;
                                                   fs::remove(tree.path("out/dump_01"));
                                                   tree.symlink(tree.text("elsewhere"),
                                                                "out/dump_01");
                                               }),
                 ValueError);
    EXPECT_TRUE(fs::is_empty(tree.path("elsewhere")));
    // The entry has no trailing slash, so it is still the link and not a folder. Nothing was
    // committed, dump_00 included, and the staging folder is gone.
    EXPECT_EQ(tree_listing(tree.path("out")), (std::set<std::string>{"dump_01"}));
}

TEST_F(StagedCopy, PlansReachingOutsideTheirFoldersAreRefusedUntouched) {
    tree.file("src/a/x", "data");
    tree.file("out/keep.txt", "kept");
    // A valid run would clear a leftover staging folder of its id. This file shows that a refused
    // plan does not get that far.
    tree.file("out/.staging_1/keep.txt", "kept");
    const std::string out = tree.text("out");
    const std::string staging = out + "/.staging_1";
    const std::string src = tree.text("src/a/x");
    struct Case {
        const char* label;
        std::string output_dir;
        std::string staging_dir;
        std::string dst;
    };
    // Written by hand, as planning would not produce such paths. ".staging_1-x/escaped" begins
    // with the text of the staging folder's path but lies beside it, so comparing strings is not
    // enough; components have to be compared. "/a/../../escaped" enters one folder and leaves two,
    // which ends in the output folder itself.
    const Case cases[] = {
        {"destination climbs out", out, staging, staging + "/../../escaped"},
        {"destination through ..", out, staging, staging + "/a/../../escaped"},
        {"destination beside the staging folder", out, staging, staging + "-x/escaped"},
        {"destination is the staging folder", out, staging, staging},
        {"destination with an empty component", out, staging, staging + "//x"},
        {"staging folder is the output folder", out, out, out + "/x"},
        {"staging folder is not a staging folder", out, out + "/data", out + "/data/x"},
        {"staging folder outside the output folder", out, tree.text(".staging_1"),
         tree.text(".staging_1/x")},
        {"staging folder below a subfolder", out, out + "/a/.staging_1", out + "/a/.staging_1/x"},
        {"relative output folder", "out", "out/.staging_1", "out/.staging_1/x"},
        {"output folder with ..", out + "/../out", out + "/../out/.staging_1",
         out + "/../out/.staging_1/x"},
    };
    const auto before = tree_listing(tree.root());
    for (const Case& c : cases) {
        // Run id "1" fits the name .staging_1, so a mismatch between the two is not what gets the
        // first cases refused.
        const CopyPlan p{"1", c.output_dir, c.staging_dir, {{src, c.dst, "a", "x"}}};
        EXPECT_THROW(IncrementalCore::execute_plan(p), fs::filesystem_error) << c.label;
        EXPECT_EQ(tree_listing(tree.root()), before) << c.label;
    }
}

TEST_F(StagedCopy, CopiesKeepTheModificationTimeToTheSystemsResolution) {
    add("a", "old.txt", "old");
    add("a", "new.txt", "new");
    // 100 ns steps: what Windows keeps; POSIX keeps them too.
    tree.set_mtime("src/a/old.txt", 86'400, 100);
    // Just short of the next second, so that a copy which rounds the time instead of keeping it
    // would land in another second.
    tree.set_mtime("src/a/new.txt", 1'700'000'000, 999'999'900);
    const auto finals = IncrementalCore::execute_plan(plan());
    ASSERT_EQ(finals.size(), 2u);
    for (std::size_t i = 0; i < finals.size(); ++i) {
        // Compared with what the source reads back, not with the value set above, since the file
        // system may store times more coarsely.
        EXPECT_EQ(modification_time_ns(finals[i]),
                  modification_time_ns(diff.candidates[i].source_path))
            << finals[i];
    }
}

}  // namespace
}  // namespace quelvar
