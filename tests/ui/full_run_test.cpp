// Whole runs pressed through the real buttons, with the pump showing the worker's events
// until "done": what the window shows and what lands on disk.

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include "core/paths.hpp"
#include "runner/run_texts.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/ui/window_harness.hpp"
#include "ui/choice_box.hpp"
#include "ui/folder_entry.hpp"
#include "ui/qt_text.hpp"
#include "ui/recent_runs.hpp"
#include "ui/review_window.hpp"
#include "ui/run_progress_bar.hpp"

namespace fs = std::filesystem;

namespace quelvar::testing {
namespace {

// Two dated subfolders; a.jpg, b.jpg and sub/c.png occur once, same.txt in both.
void make_sources(const TempTree& tree) {
    tree.file("parent/2024-01/a.jpg", "a");
    tree.file("parent/2024-01/same.txt", "1");
    tree.file("parent/2024-02/b.jpg", "b");
    tree.file("parent/2024-02/same.txt", "2");
    tree.file("parent/2024-02/sub/c.png", "c");
}

std::vector<fs::path> manifests_in(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().filename().string().starts_with("增量清单_"))
            found.push_back(entry.path());
    }
    return found;
}

class FullRun : public WindowTest {
protected:
    explicit FullRun(Clock clock = StepClock{}.clock()) : WindowTest(std::move(clock)) {
        make_sources(tree);
        app->parent_entry->setText(q(tree.text("parent")));
        app->output_entry->setText(q(tree.text("out")));
    }

    // The tree must outlive any run that works in it.
    ~FullRun() override { wait_until_idle(); }

    void run_to_the_end() {
        click(app->start_btn);
        pump_until([this] { return app->start_btn->isEnabled(); });
    }

    std::string out() const { return path_text(resolve_path(tree.path("out"))); }

    TempTree tree;
};

TEST_F(FullRun, CopyRunCopiesRecordsAndOffersItsResults) {
    run_to_the_end();

    const std::vector<fs::path> manifests = manifests_in(tree.path("out"));
    ASSERT_EQ(manifests.size(), 1U);
    const std::string manifest = path_text(manifests[0]);
    const std::string run_id =
        path_text(manifests[0].stem()).substr(std::string("增量清单_").size());
    const std::string run_dir =
        path_text(to_path(out()) / ".inc_state" / "runs" / ("run_" + run_id));

    EXPECT_EQ(app->status_var->text(), QString("完成（3.0s）"));
    EXPECT_EQ(log_messages(),
              (std::vector<std::string>{
                  "开始处理...", "扫描完成：子文件夹 2 个；扫描文件 5；纳入比较 5；候选 3",
                  "拷贝进度：1/3", "拷贝进度：3/3", "完成：已生成清单：" + manifest,
                  "状态已写入：" + run_dir, "已拷贝 3 个文件，共 3 B"}));
    EXPECT_TRUE(app->start_btn->isEnabled());
    EXPECT_FALSE(app->cancel_btn->isEnabled());
    EXPECT_TRUE(app->open_btn->isEnabled());
    EXPECT_TRUE(app->export_btn->isEnabled());
    EXPECT_FALSE(app->progress->is_busy());
    EXPECT_EQ(app->progress->maximum(), 10000);  // the bar went by the files' bytes
    EXPECT_EQ(app->progress->value(), 0);

    EXPECT_EQ(read_file(tree.path("out/2024-01/a.jpg")), "a");
    EXPECT_EQ(read_file(tree.path("out/2024-02/b.jpg")), "b");
    EXPECT_EQ(read_file(tree.path("out/2024-02/sub/c.png")), "c");
    EXPECT_FALSE(fs::exists(tree.path("out/2024-01/same.txt")));
    EXPECT_TRUE(fs::is_regular_file(tree.path("out/.inc_state/last_run.json")));
    EXPECT_TRUE(fs::is_regular_file(to_path(run_dir) / "manifest.csv"));

    // The results on offer: the output folder, and a copy of the manifest.
    app->output_entry->setText("edited since");
    click(app->open_btn);
    EXPECT_EQ(desktop->openings(), QStringList{opening_of(q(tree.text("out")))});
    desktop->save_answer = q(tree.text("saved.csv"));
    click(app->export_btn);
    EXPECT_EQ(desktop->save_requests.at(0).proposed_name, q(path_text(manifests[0].filename())));
    EXPECT_EQ(read_file(tree.path("saved.csv")), read_file(manifests[0]));
    EXPECT_EQ(log_messages().back(), "清单已保存：" + tree.text("saved.csv"));
}

TEST_F(FullRun, ManifestOnlyRunWritesTheManifestAndCopiesNothing) {
    app->dryrun_var->setChecked(true);
    run_to_the_end();

    const std::vector<fs::path> manifests = manifests_in(tree.path("out"));
    ASSERT_EQ(manifests.size(), 1U);
    EXPECT_EQ(app->status_var->text(), QString("完成（仅清单，3.0s）"));
    EXPECT_EQ(log_messages(),
              (std::vector<std::string>{"开始处理...",
                                        "扫描完成：子文件夹 2 个；扫描文件 5；纳入比较 5；候选 3",
                                        "完成：已生成清单：" + path_text(manifests[0])}));
    EXPECT_TRUE(app->open_btn->isEnabled());
    EXPECT_TRUE(app->export_btn->isEnabled());
    EXPECT_FALSE(fs::exists(tree.path("out/2024-01")));
    EXPECT_FALSE(fs::exists(tree.path("out/.inc_state")));
}

TEST_F(FullRun, ARunThatLeftOutSameNamesOfOtherSizesWarnsAndEndsWithABox) {
    tree.file("parent/2024-02/a.jpg", "another photo");  // a.jpg of 2024-01 holds "a"
    run_to_the_end();

    const std::vector<std::string> log = log_messages();
    ASSERT_GE(log.size(), 3U);
    // same.txt of both months (the same size) and the two a.jpg, whose sizes differ.
    EXPECT_EQ(log[2],
              "警告：4 个文件将因同名而不拷贝，其中大小不同的 2 个很可能是不同的文件，例如："
              "a.jpg；匹配方式选“文件名/路径相同且内容相同”可按内容比较，拷贝这些文件");
    ASSERT_EQ(desktop->messages.size(), 1U);
    EXPECT_EQ(desktop->messages[0].kind, MessageKind::information);
    EXPECT_EQ(desktop->messages[0].title, QString("提示"));
    EXPECT_EQ(desktop->messages[0].text, qt_text(SIZE_WARNINGS_NOTICE));
}

TEST_F(FullRun, RunWithoutCandidatesWritesNothing) {
    app->custom_ext_entry->setText("txt");
    run_to_the_end();

    EXPECT_EQ(app->status_var->text(), QString("完成（3.0s）"));
    EXPECT_EQ(log_messages(),
              (std::vector<std::string>{
                  "开始处理...", "扫描完成：子文件夹 2 个；扫描文件 2；纳入比较 2；候选 0"}));
    EXPECT_TRUE(app->open_btn->isEnabled());
    EXPECT_FALSE(app->export_btn->isEnabled());
    EXPECT_FALSE(fs::exists(tree.path("out")));
}

// The folders and jobs offered next time are those of runs that did their job: a preview only
// looked, and a failed run is more likely a mistake than a job to do again.
TEST_F(FullRun, OnlyRunsThatFinishedAreOfferedAgain) {
    click(app->preview_btn);
    pump_until([this] { return app->review_window != nullptr; });
    app->review_window->close();
    choose(app->mode_combo, "指定基准 vs 指定对比");
    run_to_the_end();  // fails: no baseline chosen
    ASSERT_EQ(desktop->messages.size(), 1U);
    EXPECT_TRUE(app->parent_entry->history().isEmpty());
    EXPECT_TRUE(app->output_entry->history().isEmpty());
    EXPECT_TRUE(recent_jobs().empty());

    choose(app->mode_combo, "最新子文件夹 vs 历史");
    app->dryrun_var->setChecked(true);
    run_to_the_end();
    EXPECT_EQ(app->parent_entry->history(), QStringList{q(tree.text("parent"))});
    EXPECT_EQ(app->output_entry->history(), QStringList{q(tree.text("out"))});
    ASSERT_EQ(recent_jobs().size(), 1U);
    EXPECT_EQ(recent_jobs()[0].compare_mode, CompareMode::LATEST_VS_HISTORY);
    EXPECT_TRUE(recent_jobs()[0].dry_run);
}

TEST_F(FullRun, FailedRunShowsTheMessageInStatusLogAndErrorBox) {
    choose(app->mode_combo, "指定基准 vs 指定对比");
    run_to_the_end();

    ASSERT_EQ(desktop->messages.size(), 1U);
    const FakeDesktop::Message& box = desktop->messages[0];
    EXPECT_EQ(box.kind, MessageKind::error);
    EXPECT_EQ(box.title, QString("错误"));
    EXPECT_EQ(box.text, QString("请在界面中选择基准文件夹与对比文件夹"));
    EXPECT_EQ(app->status_var->text(), "失败：" + box.text);
    EXPECT_EQ(log_messages(),
              (std::vector<std::string>{"开始处理...", "失败：" + box.text.toStdString()}));
    EXPECT_FALSE(app->open_btn->isEnabled());
    EXPECT_FALSE(app->export_btn->isEnabled());
    EXPECT_FALSE(fs::exists(tree.path("out")));
}

// A clock whose first reading in a run waits until the test opens the gate, so that Stop
// is pressed while the run is certainly alive and before its first check point.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened_cv;
    bool opened = false;

    void open() {
        {
            const std::lock_guard lock(mutex);
            opened = true;
        }
        opened_cv.notify_all();
    }
};

Clock gated(const std::shared_ptr<Gate>& gate) {
    return Clock{.steady = [gate, steps = StepClock{}.clock().steady] {
        std::unique_lock lock(gate->mutex);
        gate->opened_cv.wait(lock, [&] { return gate->opened; });
        return steps();
    }};
}

class StoppedRun : public FullRun {
protected:
    StoppedRun() : StoppedRun(std::make_shared<Gate>()) {}
    ~StoppedRun() override { gate->open(); }

    const std::shared_ptr<Gate> gate;

private:
    explicit StoppedRun(const std::shared_ptr<Gate>& shared)
        : FullRun(gated(shared)), gate(shared) {}
};

TEST_F(StoppedRun, StopEndsTheRunWithoutResults) {
    app->open_btn->setEnabled(true);
    click(app->start_btn);
    ASSERT_TRUE(app->_runner.is_running());
    app->_on_start();  // a second start while one runs is ignored
    click(app->cancel_btn);
    EXPECT_EQ(app->status_var->text(), QString("停止中..."));
    gate->open();
    pump_until([this] { return app->start_btn->isEnabled(); });

    EXPECT_EQ(app->status_var->text(), QString("已停止（用时 3.0s）"));
    EXPECT_EQ(log_messages(),
              (std::vector<std::string>{"开始处理...", "正在停止...", "已停止（用时 3.0s）"}));
    EXPECT_FALSE(app->cancel_btn->isEnabled());
    EXPECT_FALSE(app->open_btn->isEnabled());
    EXPECT_FALSE(app->export_btn->isEnabled());
    EXPECT_FALSE(app->_last_manifest.has_value());
    EXPECT_FALSE(fs::exists(tree.path("out")));
    EXPECT_TRUE(desktop->messages.empty());
}

// Progress queued before the stop took effect must not make the run look as if it went on:
// from Stop to "done" the status says it is stopping and the bar stays as it was.
TEST_F(StoppedRun, StopSaysSoUntilTheRunHasEnded) {
    click(app->start_btn);
    click(app->cancel_btn);
    EXPECT_FALSE(app->cancel_btn->isEnabled());
    app->_on_cancel();  // a second request changes nothing
    app->_events_queue->put(copy_phase_event(10));
    app->_events_queue->put(progress_event(3, 10));
    app->_events_queue->put(log_event("拷贝进度：3/10"));
    pump_until([this] { return log_messages().back() == "拷贝进度：3/10"; });
    EXPECT_EQ(app->status_var->text(), QString("停止中..."));
    EXPECT_TRUE(app->progress->is_busy());

    gate->open();
    pump_until([this] { return app->start_btn->isEnabled(); });
    EXPECT_EQ(app->status_var->text(), QString("已停止（用时 3.0s）"));
    EXPECT_FALSE(app->progress->is_busy());
    EXPECT_EQ(log_messages(), (std::vector<std::string>{"开始处理...", "正在停止...",
                                                        "拷贝进度：3/10", "已停止（用时 3.0s）"}));
}

// A bar filled or striped under 停止中... reads as a run that finished: it stays where the
// copy was stopped until the run has ended, and the rate and time left go.
TEST_F(StoppedRun, StopLeavesTheBarWhereTheCopyWasUntilTheRunHasEnded) {
    click(app->start_btn);
    app->_events_queue->put(copy_phase_event(10, 10 << 20));
    app->_events_queue->put(progress_event(3, 10, 3 << 20, 10 << 20));
    pump_until([this] { return app->status_var->text() == QString("拷贝中... (3/10)"); });
    const int reached = app->progress->value();
    EXPECT_GT(reached, 0);
    EXPECT_TRUE(app->pace_label->isVisible());
    EXPECT_TRUE(app->pace_label->text().contains(QString("剩余 ")))
        << app->pace_label->text().toStdString();

    click(app->cancel_btn);
    app->_events_queue->put(progress_event(5, 10, 5 << 20, 10 << 20));
    pump_for(200);
    EXPECT_EQ(app->status_var->text(), QString("停止中..."));
    EXPECT_FALSE(app->progress->is_busy());
    EXPECT_EQ(app->progress->value(), reached);
    EXPECT_FALSE(app->pace_label->isVisible());

    gate->open();
    pump_until([this] { return app->start_btn->isEnabled(); });
    EXPECT_EQ(app->progress->value(), 0);
    EXPECT_TRUE(recent_jobs().empty());  // a stopped run is no job to offer again
}

// Closing the window during a run would leave its staging folder behind: the first request
// stops the run and the window closes once the run has cleaned up.
TEST_F(StoppedRun, ClosingDuringARunStopsItAndClosesWhenItHasEnded) {
    click(app->start_btn);
    EXPECT_FALSE(app->root->close());
    EXPECT_TRUE(app->root->isVisible());
    EXPECT_EQ(app->status_var->text(), QString("停止中..."));
    EXPECT_EQ(log_messages(), (std::vector<std::string>{"开始处理...", "正在停止..."}));

    gate->open();
    pump_until([this] { return !app->root->isVisible(); });
    EXPECT_FALSE(fs::exists(tree.path("out")));
    EXPECT_TRUE(desktop->messages.empty());
}

TEST_F(StoppedRun, EscStopsARunningRunAsStopDoes) {
    QTest::keyClick(app->root.get(), Qt::Key_Escape);  // idle: nothing to stop
    EXPECT_TRUE(log_messages().empty());
    click(app->start_btn);
    app->custom_ext_entry->setFocus();
    QTest::keyClick(app->custom_ext_entry, Qt::Key_Escape);
    EXPECT_EQ(app->status_var->text(), QString("停止中..."));
    EXPECT_FALSE(app->cancel_btn->isEnabled());
    gate->open();
    pump_until([this] { return app->start_btn->isEnabled(); });
    EXPECT_EQ(log_messages(),
              (std::vector<std::string>{"开始处理...", "正在停止...", "已停止（用时 3.0s）"}));
}

// Closing while files are being copied throws away what was staged: the window asks first.
TEST_F(StoppedRun, ClosingWhileCopyingAsksFirstAndCancelKeepsTheRunGoing) {
    click(app->start_btn);
    app->_events_queue->put(copy_phase_event(10, 10 << 20));
    app->_events_queue->put(progress_event(3, 10, 3 << 20, 10 << 20));
    pump_until([this] { return app->status_var->text() == QString("拷贝中... (3/10)"); });

    desktop->confirm_answers = {false};
    EXPECT_FALSE(app->root->close());
    ASSERT_EQ(desktop->questions.size(), 1U);
    EXPECT_EQ(desktop->questions[0].title, QString("提示"));
    EXPECT_EQ(desktop->questions[0].text,
              QString("正在拷贝，关闭将停止本次运行，已暂存的文件不会保留。确定关闭？"));
    EXPECT_TRUE(app->root->isVisible());
    EXPECT_EQ(app->status_var->text(), QString("拷贝中... (3/10)"));
    EXPECT_TRUE(app->cancel_btn->isEnabled());
    EXPECT_FALSE(app->_close_requested);

    // 确定: the run stops, and the window closes once it has cleaned up.
    EXPECT_FALSE(app->root->close());
    EXPECT_EQ(desktop->questions.size(), 2U);
    EXPECT_EQ(app->status_var->text(), QString("停止中..."));
    gate->open();
    pump_until([this] { return !app->root->isVisible(); });
    EXPECT_EQ(log_messages(),
              (std::vector<std::string>{"开始处理...", "正在停止...", "已停止（用时 3.0s）"}));
}

TEST_F(StoppedRun, AfterTheQuestionASecondCloseStillClosesAtOnce) {
    click(app->start_btn);
    app->_events_queue->put(copy_phase_event(2, 2));
    pump_until([this] { return app->status_var->text() == QString("拷贝中... (0/2)"); });
    EXPECT_FALSE(app->root->close());
    EXPECT_TRUE(app->root->close());
    EXPECT_FALSE(app->root->isVisible());
    EXPECT_EQ(desktop->questions.size(), 1U);
}

TEST_F(StoppedRun, ASecondCloseRequestClosesAtOnce) {
    click(app->start_btn);
    EXPECT_FALSE(app->root->close());
    EXPECT_TRUE(app->root->close());
    EXPECT_FALSE(app->root->isVisible());
}

}  // namespace
}  // namespace quelvar::testing
