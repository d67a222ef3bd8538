// Showing a run's events: phases, progress, log lines and the five forms of "done",
// fed through the event queue as the worker would.

#include <QLabel>
#include <QPushButton>

#include "tests/ui/window_harness.hpp"
#include "ui/log_view.hpp"
#include "ui/run_progress_bar.hpp"

namespace quelvar::testing {
namespace {

// Feeds hand-made run events through the window's queue and checks what they leave in the status,
// the progress bar, the buttons, the log and the message boxes. event() builds one event; the
// fixture's show() queues events with a closing log line and pumps until that line appears, so
// everything before it has been handled. The last two tests call _pump_events() themselves,
// because they are about what a single drain does. No worker runs, so the window's running state
// is set by hand and tests that change it midway must restore it.
UiEvent event(std::string_view kind, Payload payload = {}) {
    return UiEvent{std::string(kind), std::move(payload)};
}

// Fixture for a window that believes a run is going on. Log lines gather over several calls of
// show(), and new_lines() returns all of them since the log was last cleared, not just those of
// the latest call.
class RunDisplay : public WindowTest {
protected:
    // The window as the Start command leaves it, with a marker as the last log line.
    RunDisplay() {
        // A successful end enables open_btn only if an output folder is remembered, so the tests
        // need some path here. It is never opened and need not exist.
        app->_last_output_dir = "/somewhere/out";
        app->_set_running(true);
        app->progress->start_busy();
        // Besides marking the start, this line keeps the log from being empty: show() calls back()
        // on the messages, which is undefined for an empty vector.
        app->_append_log("marker");
    }

    // Only queues the event. Nothing is shown until events are pumped or _pump_events() is called.
    void put(UiEvent e) { app->_events_queue->put(std::move(e)); }

    // Puts the events and a marker after them, then pumps until the marker shows.
    void show(std::vector<UiEvent> events) {
        for (UiEvent& e : events) put(std::move(e));
        // The counter gives each call its own closing line. With a fixed text, the line left by an
        // earlier call would end the wait before the new events were shown.
        const std::string end = "end " + std::to_string(++shown_);
        put(event(EventKind::LOG, {{"text", end}}));
        pump_until([this, &end] { return log_messages().back() == end; });
    }

    // The log lines that the shown events added.
    std::vector<std::string> new_lines() {
        std::vector<std::string> lines;
        for (std::string& line : log_messages()) {
            // The fixture's own lines are recognised by their text alone, so an event under test
            // must not log "marker" or anything that begins with "end ".
            if (line != "marker" && !line.starts_with("end ")) lines.push_back(std::move(line));
        }
        return lines;
    }

    int shown_ = 0;
};

TEST_F(RunDisplay, EachFormOfDoneShowsItsOutcome) {
    // An empty result reports no unreadable folders, so the successful cases raise no message box.
    const SharedDiff diff = std::make_shared<const DiffResult>();
    // One row of the table: the payload of a "done" event and what the window must show for it.
    // export_enabled also tells whether a manifest is remembered, and error_box is empty where no
    // box may appear.
    struct Case {
        const char* name;
        Payload payload;
        const char* status;
        std::vector<std::string> lines;
        bool open_enabled;
        bool export_enabled;
        std::optional<std::string> error_box;
    };
    // The rows also fix how gaps and numbers are read. A missing "ok" counts as failure and a
    // missing error becomes 未知错误; an empty manifest path leaves export disabled; 3.0 is shown as
    // 3.0s, 0.25 as 0.25s, and a missing time as 0s.
    const Case cases[] = {
        {"no candidates",
         {{"ok", true},
          {"cancelled", false},
          {"elapsed", 3.0},
          {"diff", diff},
          {"manifest_path", std::string()}},
         "完成（3.0s）",
         {},
         true,
         false,
         std::nullopt},
        {"manifest only",
         {{"ok", true},
          {"cancelled", false},
          {"elapsed", 12.5},
          {"diff", diff},
          {"manifest_path", std::string("/o/增量清单_1.csv")},
          {"dry_run", true}},
         "完成（仅清单，12.5s）",
         {"完成：已生成清单：/o/增量清单_1.csv"},
         true,
         true,
         std::nullopt},
        {"copy",
         {{"ok", true},
          {"cancelled", false},
          {"elapsed", 0.25},
          {"diff", diff},
          {"manifest_path", std::string("/o/m.csv")},
          {"run_dir", std::string("/o/.inc_state/runs/r")},
          {"dry_run", false}},
         "完成（0.25s）",
         {"完成：已生成清单：/o/m.csv", "状态已写入：/o/.inc_state/runs/r"},
         true,
         true,
         std::nullopt},
        {"cancelled",
         {{"ok", false},
          {"cancelled", true},
          {"elapsed", 1.5},
          {"diff", NoValue{}},
          {"manifest_path", std::string()}},
         "已停止（用时 1.5s）",
         {"已停止（用时 1.5s）"},
         false,
         false,
         std::nullopt},
        {"failed",
         {{"ok", false},
          {"cancelled", false},
          {"elapsed", 0.0},
          {"diff", NoValue{}},
          {"manifest_path", std::string()},
          {"error", std::string("父文件夹不存在或不是目录")}},
         "失败：父文件夹不存在或不是目录",
         {"失败：父文件夹不存在或不是目录"},
         false,
         false,
         "父文件夹不存在或不是目录"},
        {"failed without a message",
         {},
         "失败：未知错误",
         {"失败：未知错误"},
         false,
         false,
         "未知错误"},
        {"success without elapsed", {{"ok", true}}, "完成（0s）", {}, true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a running window with both buttons off. Otherwise "cancelled"
        // would inherit the enabled buttons and the manifest that "copy" leaves behind, and the
        // checks that the run has ended would hold without the event doing anything.
        app->_last_manifest.reset();
        app->open_btn->setEnabled(false);
        app->export_btn->setEnabled(false);
        app->_set_running(true);
        app->progress->start_busy();
        desktop->messages.clear();

        show({event(EventKind::DONE, c.payload)});

        EXPECT_EQ(app->status_var->text(), QString::fromUtf8(c.status));
        EXPECT_EQ(new_lines(), c.lines);
        EXPECT_TRUE(app->start_btn->isEnabled());
        EXPECT_FALSE(app->cancel_btn->isEnabled());
        EXPECT_EQ(app->open_btn->isEnabled(), c.open_enabled);
        EXPECT_EQ(app->export_btn->isEnabled(), c.export_enabled);
        EXPECT_EQ(app->_last_manifest.has_value(), c.export_enabled);
        EXPECT_FALSE(app->progress->is_busy());
        EXPECT_EQ(app->progress->value(), 0);
        // The box carries the bare error, while the status and the log line put 失败： before it.
        if (c.error_box) {
            ASSERT_EQ(desktop->messages.size(), 1U);
            EXPECT_EQ(desktop->messages[0].kind, MessageKind::error);
            EXPECT_EQ(desktop->messages[0].title, QString("错误"));
            EXPECT_EQ(desktop->messages[0].text, q(*c.error_box));
        } else {
            EXPECT_TRUE(desktop->messages.empty());
        }
        // Clearing keeps this case's lines out of the next comparison. The marker has to go back
        // in at once, because the next show() needs a log that is not empty.
        app->_clear_log();
        app->_append_log("marker");
    }
}

// Results may be wrong when folders could not be read: a line in the log is not enough.
TEST_F(RunDisplay, UnreadableFoldersAreToldInABoxAtTheEnd) {
    DiffResult passed_over;
    passed_over.unreadable_folders = 3;
    passed_over.first_unreadable_folder = "/p/B/locked";
    app->_last_output_dir = "/o";
    // The run itself succeeded, so the box is an information and not an error, and the status
    // still says 完成. The text gives the count and the first folder as the one example.
    show({done_without_candidates_event(std::make_shared<const DiffResult>(passed_over), 1.0)});
    ASSERT_EQ(desktop->messages.size(), 1U);
    EXPECT_EQ(desktop->messages[0].kind, MessageKind::information);
    EXPECT_EQ(desktop->messages[0].title, QString("提示"));
    EXPECT_EQ(desktop->messages[0].text,
              QString("有 3 个目录无法读取，已跳过，例如：\n/p/B/locked\n\n"
                      "这些目录中的文件没有参与比较，本次结果可能有误。"));
    EXPECT_EQ(app->status_var->text(), QString("完成（1.0s）"));

    // A run that read everything says nothing more.
    show({done_copied_event(std::make_shared<const DiffResult>(), "/m.csv", "/r", 1.0)});
    // The count stays at 1 from the first part of the test: a result with no unreadable folders
    // adds no second box.
    EXPECT_EQ(desktop->messages.size(), 1U);
}

TEST_F(RunDisplay, SuccessWithoutARememberedOutputFolderLeavesOpenDisabled) {
    app->_last_output_dir = "";
    // The two buttons depend on different things: open on the remembered folder, export on the
    // manifest path in the event. An empty folder therefore disables only the first.
    show({event(EventKind::DONE, {{"ok", true}, {"manifest_path", std::string("/m.csv")}})});
    EXPECT_FALSE(app->open_btn->isEnabled());
    EXPECT_TRUE(app->export_btn->isEnabled());
    EXPECT_EQ(app->_last_manifest, "/m.csv");
}

TEST_F(RunDisplay, PhasesAndProgressDriveTheBarAndTheStatus) {
    show({event(EventKind::PHASE, {{"name", std::string("scan")}})});
    EXPECT_EQ(app->status_var->text(), QString("扫描中..."));
    EXPECT_TRUE(app->progress->is_busy());

    // A known total ends the busy state and becomes the bar's maximum, so from here on the value
    // counts files.
    show({event(EventKind::PHASE, {{"name", std::string("copy")}, {"total", std::int64_t{250}}})});
    EXPECT_EQ(app->status_var->text(), QString("拷贝中... (0/250)"));
    EXPECT_FALSE(app->progress->is_busy());
    EXPECT_EQ(app->progress->maximum(), 250);
    EXPECT_EQ(app->progress->value(), 0);

    // Only the text is set here, not _stopping, so the next progress event is expected to write
    // over it.
    app->status_var->setText("停止中...");
    show(
        {event(EventKind::PROGRESS, {{"current", std::int64_t{7}}, {"total", std::int64_t{250}}})});
    EXPECT_EQ(app->status_var->text(), QString("拷贝中... (7/250)"));
    EXPECT_EQ(app->progress->value(), 7);

    // A second scan phase starts the bar again; "done" empties it and keeps the maximum.
    show({event(EventKind::PHASE, {{"name", std::string("scan")}}),
          event(EventKind::DONE, {{"ok", true}})});
    EXPECT_FALSE(app->progress->is_busy());
    EXPECT_EQ(app->progress->maximum(), 250);
    EXPECT_EQ(app->progress->value(), 0);
}

// A run that weighs its files moves the bar by their bytes (and a cost of each file's own),
// within files as well; the status still counts files.
TEST_F(RunDisplay, TheBarGoesByBytesWhenTheRunWeighsItsFiles) {
    constexpr std::uint64_t COST = FILE_COST_BYTES;
    // Three files of 9 costs' worth in all weigh 12 costs.
    show({copy_phase_event(3, 9 * COST)});
    // When files are weighed the bar runs on a fixed scale of 10000, whatever the number of bytes.
    EXPECT_EQ(app->progress->maximum(), 10000);
    EXPECT_EQ(app->progress->value(), 0);
    EXPECT_EQ(app->status_var->text(), QString("拷贝中... (0/3)"));

    show({copy_bytes_event(3 * COST, 9 * COST)});
    // 3 costs of bytes and no finished file make 3 of 12, a quarter of 10000.
    EXPECT_EQ(app->progress->value(), 2500);
    EXPECT_EQ(app->status_var->text(), QString("拷贝中... (0/3)"));

    show({progress_event(1, 3, 5 * COST, 9 * COST)});
    // 5 costs of bytes and one for the finished file make 6 of 12, which is half of 10000.
    EXPECT_EQ(app->progress->value(), 5000);
    EXPECT_EQ(app->status_var->text(), QString("拷贝中... (1/3)"));

    // Once Stop is pressed the bar no longer moves.
    app->_stopping = true;
    // These 8 costs alone would carry the bar past the half of 12 where it stands, so an unchanged
    // 5000 shows that the event was held back.
    show({copy_bytes_event(8 * COST, 9 * COST)});
    EXPECT_EQ(app->progress->value(), 5000);
    app->_stopping = false;

    // A copy of empty files has no bytes to go by: the bar counts files.
    show({copy_phase_event(4, 0), progress_event(1, 4, 0, 0)});
    EXPECT_EQ(app->progress->maximum(), 4);
    EXPECT_EQ(app->progress->value(), 1);
}

// After the last file the run still commits and writes its records; a quiet while after it,
// the window says so instead of standing still at the full count.
TEST_F(RunDisplay, AQuietWhileAfterTheLastFileSaysTheRunIsFinishing) {
    show({copy_phase_event(2), progress_event(2, 2)});
    EXPECT_EQ(app->status_var->text(), QString("拷贝中... (2/2)"));
    // No event is put for this change; the window makes it by itself once time has passed. The bar
    // turns busy because nothing tells how long the remaining work takes.
    pump_until([this] { return app->status_var->text() == QString("整理文件中..."); });
    EXPECT_TRUE(app->progress->is_busy());

    // The null result stands for a "done" that brings no diff; the window must still end the run
    // and leave the busy state.
    show({done_copied_event(nullptr, "/m.csv", "/r", 1.0)});
    EXPECT_EQ(app->status_var->text(), QString("完成（1.0s）"));
    EXPECT_FALSE(app->progress->is_busy());

    // Before the last file nothing of the kind happens.
    show({copy_phase_event(3), progress_event(2, 3)});
    // With 2 of 3 files done the text must stay. The pump has to last longer than the quiet while,
    // or the check would hold without testing anything.
    pump_for(700);
    EXPECT_EQ(app->status_var->text(), QString("拷贝中... (2/3)"));
}

TEST_F(RunDisplay, MissingKeysTakeTheirDefaults) {
    show({event(EventKind::PHASE, {{"name", std::string("copy")}})});
    // A missing total reads as 0 in the status, yet the bar's maximum is kept at 1. A progress
    // event without its keys shows 0/1 instead.
    EXPECT_EQ(app->status_var->text(), QString("拷贝中... (0/0)"));
    EXPECT_EQ(app->progress->maximum(), 1);

    show({event(EventKind::PROGRESS)});
    EXPECT_EQ(app->status_var->text(), QString("拷贝中... (0/1)"));

    show({event(EventKind::LOG)});
    // A log event without text still adds one line, an empty one, rather than none.
    EXPECT_EQ(new_lines(), std::vector<std::string>{""});
}

TEST_F(RunDisplay, UnknownKindsAndPhasesChangeNothing) {
    app->status_var->setText("unchanged");
    // Three ways to be unknown: a kind nobody handles, a phase without a name and a phase with a
    // strange one. The bar is still busy from the constructor, which shows that none of them
    // touched it.
    show({event("mystery", {{"text", std::string("x")}}), event(EventKind::PHASE),
          event(EventKind::PHASE, {{"name", std::string("other")}})});
    EXPECT_EQ(app->status_var->text(), QString("unchanged"));
    EXPECT_TRUE(app->progress->is_busy());
    EXPECT_TRUE(new_lines().empty());
}

TEST_F(RunDisplay, EventsPutDuringADrainAreShownInTheSameTick) {
    // The message box opens while the "done" event is being shown, so these two lines enter the
    // queue in the middle of the drain. The single _pump_events() call below must pick them up,
    // after the failure line that was logged before the box.
    desktop->on_message = [this] {
        put(event(EventKind::LOG, {{"text", std::string("late 1")}}));
        put(event(EventKind::LOG, {{"text", std::string("late 2")}}));
    };
    put(event(EventKind::DONE, {{"ok", false}, {"error", std::string("boom")}}));
    app->_pump_events();
    EXPECT_EQ(log_messages(),
              (std::vector<std::string>{"marker", "失败：boom", "late 1", "late 2"}));
}

TEST_F(RunDisplay, AnErrorWhileShowingAnEventDoesNotStopThePump) {
    // The exception comes from inside the showing of an event. _pump_events() must not let it out,
    // or the test would end at that call.
    desktop->on_message = [] { throw std::runtime_error("the message box broke"); };
    put(event(EventKind::DONE, {{"ok", false}, {"error", std::string("boom")}}));
    put(event(EventKind::LOG, {{"text", std::string("after the error")}}));
    app->_pump_events();
    EXPECT_EQ(log_messages(), (std::vector<std::string>{"marker", "失败：boom"}))
        << "the error ends the drain";
    // The drain stopped with the log event still queued, and a later tick shows it. The failed
    // event had already left the queue, so the box count stays at 1.
    pump_until([this] { return log_messages().back() == "after the error"; });
    EXPECT_EQ(desktop->messages.size(), 1U) << "the failed event is not shown again";
}

}  // namespace
}  // namespace quelvar::testing
