#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "runner/runner.hpp"
#include "tests/runner/runner_fixture.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace testing;  // the runner fixture and its texts

class RunnerSkipTest : public RunnerTest {
protected:
    RunnerSkipTest() {
        tree_.file("parent/A/x.jpg", "x");
        tree_.file("parent/A/sub/y.jpg", "yy");
        tree_.file("parent/B/z.jpg", "zzz");
    }

    Options skipping(bool preserve_structure = true) const {
        Options opts = options();
        opts.preserve_structure = preserve_structure;
        opts.skip_existing = true;
        return opts;
    }

    // The options file of the run that `events` ended with.
    static std::string options_record(const std::vector<UiEvent>& events) {
        const std::string* run_dir = events.back().get<std::string>(EventKey::RUN_DIR);
        if (run_dir == nullptr) return {};
        return read_file(to_path(*run_dir) / "options.json");
    }

    static std::int64_t copied_files(const std::vector<UiEvent>& events) {
        const std::int64_t* copied = events.back().get<std::int64_t>(EventKey::COPIED_FILES);
        return copied != nullptr ? *copied : -1;
    }
};

TEST_F(RunnerSkipTest, RepeatedRunsCopyOnlyWhatTheOutputFolderLacks) {
    struct Case {
        bool preserve;
        std::string x, x_again, z;
    };
    for (const Case& c : {Case{true, "A/x.jpg", "A/x_1.jpg", "B/z.jpg"},
                          Case{false, "x.jpg", "x_1.jpg", "z.jpg"}}) {
        SCOPED_TRACE(c.preserve ? "preserve" : "flat");
        fs::remove_all(tree_.path("out"));
        tree_.file("parent/A/x.jpg", "x");

        const std::vector<UiEvent> first = run(skipping(c.preserve));
        EXPECT_EQ(copied_files(first), 3) << show(first.back());
        EXPECT_THAT(options_record(first), HasSubstr("\"compare_folder\": \"B\"," +
                                                     std::string(platform::text_line_end()) +
                                                     "  \"skip_existing\": true"));

        // Nothing new: nothing copied, nothing written, and a damaged manifest is only told.
        tree_.file("out/增量清单_损坏.csv", "compare_mode,parent_dir\r\nunique_name,\"/p");
        const std::set<std::string> before = tree_listing(output());
        EXPECT_THAT(show(run(skipping(c.preserve))),
                    ElementsAre(SCAN, summary(2, 3, 3), log("已在输出目录中：3 个文件，已跳过"),
                                log("警告：输出目录中有 1 个早先的清单无法完整读取，读不出的行已"
                                    "忽略，其中的文件照常拷贝"),
                                NO_CANDIDATES));
        EXPECT_EQ(tree_listing(output()), before);

        // A changed source is copied again beside its old copy.
        tree_.file("parent/A/x.jpg", "x, changed");
        const std::vector<UiEvent> changed = run(skipping(c.preserve));
        EXPECT_THAT(show(changed), Contains(log("已在输出目录中：2 个文件，已跳过")));
        EXPECT_EQ(copied_files(changed), 1) << show(changed.back());
        EXPECT_EQ(read_file(output() / path_of(c.x)), "x");
        EXPECT_EQ(read_file(output() / path_of(c.x_again)), "x, changed");

        // A deleted copy comes back under its own name; the changed one is held now.
        fs::remove(output() / path_of(c.z));
        const std::vector<UiEvent> restored = run(skipping(c.preserve));
        EXPECT_THAT(show(restored), Contains(log("已在输出目录中：2 个文件，已跳过")));
        EXPECT_EQ(copied_files(restored), 1) << show(restored.back());
        EXPECT_EQ(read_file(output() / path_of(c.z)), "zzz");
        for (const std::string& entry : tree_listing(output())) {
            EXPECT_THAT(entry, AnyOf(Not(HasSubstr("_1.jpg")), HasSubstr("x_1.jpg")));
        }
    }
}

TEST_F(RunnerSkipTest, WithoutTheSwitchARunSaysItCopiesEverythingAgainAndRecordsNoKey) {
    ASSERT_EQ(copied_files(run(options())), 3);
    const std::string warning =
        "输出目录中已有之前运行拷贝的 3 个文件；未勾选“跳过输出目录中已有的文件”，"
        "它们将以编号名称再拷贝一次";

    // The review says it among its lines, once.
    runner_.preview(options());
    const std::vector<UiEvent> previewed = wait_for_done();
    const std::vector<std::string> review_lines = show(previewed);
    EXPECT_EQ(std::count(review_lines.begin(), review_lines.end(), log(warning)), 1)
        << show(previewed.back());
    const SharedReview* review = previewed.back().get<SharedReview>(EventKey::REVIEW);
    ASSERT_NE(review, nullptr);
    EXPECT_EQ((*review)->explanation.earlier_copies, 3U);

    // A direct run says it before its first copy.
    const std::vector<UiEvent> again = run(options());
    const std::vector<std::string> shown = show(again);
    const auto said = std::find(shown.begin(), shown.end(), log(warning));
    ASSERT_NE(said, shown.end());
    EXPECT_TRUE(std::none_of(shown.begin(), said, [](const std::string& line) {
        return line.starts_with("progress{") || line.find("拷贝进度") != std::string::npos;
    }));
    EXPECT_THAT(shown, Not(Contains(HasSubstr("已在输出目录中"))));
    EXPECT_EQ(copied_files(again), 3);
    EXPECT_EQ(read_file(output() / "B" / "z_1.jpg"), "zzz");
    EXPECT_THAT(options_record(again), Not(HasSubstr("skip_existing")));
}

TEST_F(RunnerSkipTest, AReviewShowsTheHeldFilesAndItsRunCopiesTheRest) {
    ASSERT_EQ(copied_files(run(skipping())), 3);
    tree_.file("parent/A/x.jpg", "x, changed");
    runner_.preview(skipping());
    const std::vector<UiEvent> previewed = wait_for_done();
    EXPECT_THAT(show(previewed), Contains(log("不拷贝 2 个文件：已在输出目录中 2 个")));
    const SharedReview* review = previewed.back().get<SharedReview>(EventKey::REVIEW);
    ASSERT_NE(review, nullptr) << show(previewed.back());
    std::vector<std::string> reasons;
    for (const ExplainedFile& file : (*review)->explanation.files) {
        reasons.push_back(std::string(file.rel_path) + ": " +
                          skip_reason_text((*review)->explanation, file));
    }
    EXPECT_THAT(
        reasons,
        ElementsAre(
            "x.jpg: ", "sub/y.jpg: 已在输出目录中：" + path_text(output() / "A" / "sub" / "y.jpg"),
            "z.jpg: 已在输出目录中：" + path_text(output() / "B" / "z.jpg")));
    EXPECT_THAT((*review)->destinations, ElementsAre(path_text(output() / "A" / "x_1.jpg")));

    RunExtras extras;
    extras.reviewed = *review;
    runner_.start(skipping(), std::move(extras));
    const std::vector<UiEvent> events = wait_for_done();
    EXPECT_EQ(copied_files(events), 1) << show(events.back());
    EXPECT_EQ(read_file(output() / "A" / "x_1.jpg"), "x, changed");
}

}  // namespace
}  // namespace quelvar
