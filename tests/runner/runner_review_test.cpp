#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/copy/commit_journal.hpp"
#include "core/paths.hpp"
#include "core/run_layout.hpp"
#include "runner/runner.hpp"
#include "tests/runner/runner_fixture.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace testing;  // the runner fixture and its texts

class RunnerReviewTest : public RunnerTest {
protected:
    // A: two files of their own and a name shared with B; B: the shared name.
    void photo_tree() const {
        tree_.file("parent/A/a1.jpg", "one");
        tree_.file("parent/A/sub/a2.jpg", "two!");
        tree_.file("parent/A/same.jpg", "x");
        tree_.file("parent/B/same.jpg", "xyz");
        tree_.file("parent/B/notes.txt", "n");
    }

    SharedReview preview(const Options& options) {
        runner_.preview(options);
        const std::vector<UiEvent> events = wait_for_done();
        const SharedReview* review = events.back().get<SharedReview>(EventKey::REVIEW);
        EXPECT_NE(review, nullptr) << show(events.back());
        return review != nullptr ? *review : nullptr;
    }

    std::vector<UiEvent> run_reviewed(const Options& options, SharedReview reviewed) {
        RunExtras extras;
        extras.reviewed = std::move(reviewed);
        runner_.start(options, std::move(extras));
        return wait_for_done();
    }
};

TEST_F(RunnerReviewTest, APreviewSumsUpAndWritesNothingAtAll) {
    photo_tree();
    Options opts = options();
    opts.file_type = "image";
    runner_.preview(opts);
    const std::vector<UiEvent> events = wait_for_done();
    EXPECT_THAT(show(events),
                ElementsAre(SCAN, summary(2, 4, 2), log("预览：将拷贝 2 个文件，共 7 B"),
                            log("不拷贝 3 个文件：文件名在其他子文件夹中也有 2 个；"
                                "不符合文件类型或扩展名筛选 1 个"),
                            log("警告：2 个文件将因同名而不拷贝，其中大小不同的 2 个很可能是不同"
                                "的文件，例如：same.jpg；匹配方式选“文件名/路径相同且内容相同”可"
                                "按内容比较，拷贝这些文件"),
                            "done{cancelled=false,diff=<diff>,elapsed=1.23,manifest_path=,ok=true,"
                            "review=<review>,review_path=}"));
    EXPECT_FALSE(fs::exists(tree_.path("out")));
    const DoneDisplay done = describe_done(events.back());
    EXPECT_EQ(done.status, "预览完成（1.23s）");
    ASSERT_NE(done.review, nullptr);
    ASSERT_EQ(done.review->destinations.size(), 2U);
    EXPECT_EQ(done.review->destinations[0], path_text(output() / "A" / "a1.jpg"));
}

TEST_F(RunnerReviewTest, ARunNobodyReviewedWarnsAsItsReviewWouldBeforeItCopies) {
    photo_tree();
    const Options opts = options();
    const std::vector<UiEvent> events = run(opts);
    const std::string warning =
        log("警告：2 个文件将因同名而不拷贝，其中大小不同的 2 个很可能是不同的文件，例如："
            "same.jpg；匹配方式选“文件名/路径相同且内容相同”可按内容比较，拷贝这些文件");
    const std::vector<std::string> shown = show(events);
    ASSERT_GE(shown.size(), 4U);
    EXPECT_EQ(shown[0], SCAN);
    EXPECT_EQ(shown[1], summary(2, 5, 3));
    EXPECT_EQ(shown[2], warning);
    EXPECT_EQ(shown[3], copy_phase(3, 8));
    EXPECT_EQ(describe_done(events.back()).notice, SIZE_WARNINGS_NOTICE);

    // Started from the review that showed the warning, the run neither repeats it nor ends
    // with a box about it.
    fs::remove_all(tree_.path("out"));
    const std::vector<UiEvent> reviewed = run_reviewed(opts, preview(opts));
    EXPECT_THAT(show(reviewed), ::testing::Not(::testing::Contains(warning)));
    EXPECT_EQ(describe_done(reviewed.back()).notice, "");
}

TEST_F(RunnerReviewTest, TheRunAfterAReviewCopiesExactlyWhatItShowed) {
    photo_tree();
    tree_.file("out/A/a1.jpg", "already there");  // numbered at commit, and in the review
    for (const bool dry_run : {false, true}) {
        SCOPED_TRACE(dry_run ? "manifest only" : "copy");
        const Options opts = options("unique_name", dry_run);
        const SharedReview review = preview(opts);
        ASSERT_NE(review, nullptr);
        const std::vector<UiEvent> events = run_reviewed(opts, review);
        const std::string* manifest = events.back().get<std::string>(EventKey::MANIFEST_PATH);
        ASSERT_NE(manifest, nullptr) << show(events.back());
        const std::string csv = read_file(*manifest);
        std::vector<std::string> shown;
        for (const ExplainedFile& file : review->explanation.files) {
            if (!file.copied()) continue;
            const Candidate& candidate = review->diff.candidates[file.candidate()];
            const std::string& destination = review->destinations[file.candidate()];
            EXPECT_THAT(csv, HasSubstr(candidate.source_path + "," + destination + "\r\n"));
            if (!dry_run) {
                EXPECT_TRUE(fs::exists(to_path(destination))) << destination;
            }
            shown.push_back(destination);
        }
        EXPECT_EQ(shown.size(), 3U);
        if (!dry_run) {
            EXPECT_THAT(shown, ::testing::Contains(path_text(output() / "A" / "a1_1.jpg")));
        }
    }
}

TEST_F(RunnerReviewTest, ARunWhoseTreeChangedSinceTheReviewCopiesNothing) {
    struct Case {
        const char* name;
        std::function<void(const TempTree&)> change;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"a new file", [](const TempTree& t) { t.file("parent/A/new.jpg"); },
         "待拷贝的文件由 3 个变为 4 个"},
        {"a file changed", [](const TempTree& t) { t.file("parent/A/a1.jpg", "longer now"); },
         "文件已改变："},
        {"a destination taken", [](const TempTree& t) { t.file("out/A/sub/a2.jpg"); },
         "目标位置已改变："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tree_.root() / "parent");
        fs::remove_all(tree_.root() / "out");
        photo_tree();
        const SharedReview review = preview(options());
        ASSERT_NE(review, nullptr);
        c.change(tree_);
        const std::set<std::string> before = tree_listing(tree_.path("out"));
        const std::vector<UiEvent> events = run_reviewed(options(), review);
        const DoneDisplay done = describe_done(events.back());
        EXPECT_EQ(done.outcome, RunOutcome::failed);
        EXPECT_THAT(done.error, HasSubstr("预览后文件夹已有变化（" + c.why));
        EXPECT_THAT(done.error, HasSubstr("本次未拷贝任何文件，请重新预览"));
        EXPECT_EQ(tree_listing(tree_.path("out")), before);
    }
}

TEST_F(RunnerReviewTest, ADeadRunTakenBackAfterTheReviewStopsTheRunBeforeItCopies) {
    // A run killed after it placed A/a1.jpg: the review numbers the copy a1_1.jpg, but the
    // run after it takes the dead run's copy back first, which frees the name.
    photo_tree();
    tree_.file("out/A/a1.jpg", "the dead run's copy");
    const RunLayout dead = run_layout(output(), "20200101_000000");
    fs::create_directories(dead.staging_dir);
    {
        CommitJournal journal;
        journal.begin(dead);
        journal.will_move_file("A/a1.jpg", "A/a1.jpg");
        journal.write_through();
        journal.close();
    }
    const SharedReview review = preview(options());
    ASSERT_NE(review, nullptr);
    EXPECT_THAT(review->destinations, ::testing::Contains(path_text(output() / "A" / "a1_1.jpg")));
    const std::vector<UiEvent> events = run_reviewed(options(), review);
    const DoneDisplay done = describe_done(events.back());
    EXPECT_EQ(done.outcome, RunOutcome::failed);
    EXPECT_THAT(done.error, HasSubstr("预览后文件夹已有变化（目标位置已改变："));
    EXPECT_FALSE(fs::exists(output() / "A" / "a1.jpg"));  // taken back, nothing copied
    EXPECT_FALSE(fs::exists(output() / "A" / "a1_1.jpg"));
}

TEST_F(RunnerReviewTest, AReviewFileIsWrittenBeforeTheRunGoesOn) {
    photo_tree();
    const std::string review_csv = tree_.text("reports/review.csv");
    for (const bool dry_run : {true, false}) {
        SCOPED_TRACE(dry_run ? "review only" : "copy");
        RunExtras extras;
        extras.review_path = review_csv;
        extras.review_only = dry_run;
        runner_.start(options("unique_name", dry_run), extras);
        const std::vector<UiEvent> events = wait_for_done();
        EXPECT_THAT(show(events), ::testing::Contains(log("预览已写出：" + review_csv)));
        EXPECT_THAT(read_file(review_csv), HasSubstr("A,a1.jpg,3,"));
        EXPECT_EQ(fs::exists(tree_.path("out")), !dry_run);
        fs::remove(tree_.path("reports/review.csv"));
    }
}

}  // namespace
}  // namespace quelvar
