// The event pump and the display of a run's events.

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <exception>

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <QtGlobal>

#include "core/paths.hpp"
#include "runner/run_display.hpp"
#include "runner/run_texts.hpp"
#include "ui/app.hpp"
#include "ui/elided_label.hpp"
#include "ui/qt_text.hpp"
#include "ui/recent_runs.hpp"
#include "ui/review_window.hpp"
#include "ui/run_progress_bar.hpp"

namespace quelvar {
namespace {

// The bar counts in int; a count beyond that is not a real run, so it only clamps.
int bar_units(std::int64_t count) {
    return static_cast<int>(std::clamp<std::int64_t>(count, INT_MIN, INT_MAX));
}

// Steps of a bar that shows a share of the copy: finer than any bar is wide.
constexpr int SHARE_STEPS = 10000;

// The rate and the time left change this often at most, slowly enough to be read.
constexpr auto PACE_INTERVAL = std::chrono::milliseconds(500);

}  // namespace

void App::_pump_events() {
    try {
        while (std::optional<UiEvent> event = _events_queue->try_take()) _handle_event(*event);
    } catch (const std::exception& error) {
        // The failed event is dropped; the rest of the queue is shown from the next tick on.
        _schedule_pump();
        qWarning("quelvar: showing a run event failed: %s", error.what());
        return;
    } catch (...) {
        _schedule_pump();
        qWarning("quelvar: showing a run event failed");
        return;
    }
    _schedule_pump();
}

void App::_handle_event(const UiEvent& event) {
    show_event(event, *this);
}

void App::show_log(std::string_view text) {
    _append_log(text);
}

// Once Stop is pressed, the status and the moving bar say so until "done": progress that was
// queued before the stop took effect must not make the run look as if it went on.
void App::show_scanning() {
    if (_stopping) return;
    status_var->setText(qt_text(SCANNING_STATUS));
    progress->start_busy();
}

void App::show_copying(std::int64_t total) {
    if (_stopping) return;
    status_var->setText(qt_text(copy_status(0, total)));
    progress->stop_busy();
    progress->setRange(0, bar_units(std::max<std::int64_t>(total, 1)));
    progress->setValue(0);
    _copy_meter.start(total);
    _copy_started = std::chrono::steady_clock::now();
    _show_pace(true);
    pace_label->show();
}

void App::show_progress(std::int64_t current, std::int64_t total) {
    if (_stopping) return;
    _copy_meter.count_files(current, total);
    if (_copy_meter.knows_bytes()) {
        _show_copy_share();
    } else {
        progress->setValue(bar_units(current));
    }
    _show_pace(current == 1 || current >= total);
    status_var->setText(qt_text(copy_status(current, total)));
    // After the last file the run still moves the copies into place and writes its manifest
    // and record; when that takes a noticeable while, the window says so.
    if (current >= total) _finishing_timer->start();
}

void App::show_bytes(std::int64_t done, std::int64_t total) {
    if (_stopping) return;
    _copy_meter.count_bytes(done, total);
    if (_copy_meter.knows_bytes()) _show_copy_share();
    _show_pace(false);
}

// Contents are read by bytes alone: the meter counts no files, so its share is the bytes'.
void App::show_reading_contents(std::int64_t /*files*/, std::int64_t bytes) {
    if (_stopping) return;
    status_var->setText(qt_text(CONTENT_STATUS));
    progress->stop_busy();
    _copy_meter.start(0);
    _copy_meter.count_bytes(0, bytes);
    _copy_started = std::chrono::steady_clock::now();
    _show_copy_share();
    _show_pace(true);
    pace_label->show();
}

void App::show_content_bytes(std::int64_t done, std::int64_t total) {
    if (_stopping) return;
    _copy_meter.count_bytes(done, total);
    _show_copy_share();
    _show_pace(false);
    if (done >= total) {
        // The scan goes on after the last content: the bar moves again until the copy starts.
        pace_label->hide();
        status_var->setText(qt_text(SCANNING_STATUS));
        progress->start_busy();
    }
}

void App::_show_pace(bool now) {
    const auto moment = std::chrono::steady_clock::now();
    if (!now && moment - _pace_shown < PACE_INTERVAL) return;
    _pace_shown = moment;
    const double seconds = std::chrono::duration<double>(moment - _copy_started).count();
    pace_label->setText(qt_text(copy_pace_text(_copy_meter, seconds)));
}

void App::_show_copy_share() {
    if (progress->maximum() != SHARE_STEPS) progress->setRange(0, SHARE_STEPS);
    progress->setValue(static_cast<int>(_copy_meter.share() * SHARE_STEPS));
}

void App::_show_finishing() {
    if (_stopping) return;
    status_var->setText(qt_text(FINISHING_STATUS));
    progress->start_busy();
    pace_label->hide();
}

void App::show_done(const DoneDisplay& done) {
    _finishing_timer->stop();
    _stopping = false;
    _copy_meter = CopyMeter();
    progress->stop_busy();
    progress->setValue(0);
    pace_label->hide();
    _set_running(false);
    if (_buttons_before_preview) {
        open_btn->setEnabled(_buttons_before_preview->open);
        export_btn->setEnabled(_buttons_before_preview->export_manifest);
        _buttons_before_preview.reset();
    } else if (done.outcome == RunOutcome::succeeded) {
        if (!done.manifest_path.empty()) {
            _last_manifest = done.manifest_path;
            export_btn->setEnabled(true);
        }
        if (_last_output_dir && !_last_output_dir->empty()) open_btn->setEnabled(true);
        // Offered next time: this job did what it was asked. A preview only looked, and a
        // failed or stopped run is more likely a mistake than a job to do again.
        if (_run_options) {
            remember_finished_run(*_run_options);
            _show_recent_folders();
        }
    }
    status_var->setText(qt_text(done.status));
    for (const std::string& line : done.log_lines) _append_log(line);
    if (_close_requested) {
        // The run has cleaned up after itself; the close asked for meanwhile goes ahead.
        QTimer::singleShot(0, root.get(), [this] { root->close(); });
        return;
    }
    if (done.outcome == RunOutcome::failed) {
        _desktop->show_message(root.get(), MessageKind::error, QString::fromUtf8("错误"),
                               qt_text(done.error));
    }
    if (!done.notice.empty()) {
        // A line in the log is easily missed, and the results may be wrong without it.
        _desktop->show_message(root.get(), MessageKind::information, QString::fromUtf8("提示"),
                               qt_text(done.notice));
    }
    if (done.review) _show_review(done.review);
}

void App::_show_review(SharedReview review) {
    if (review_window) review_window->close();
    ReviewWindow::Actions actions;
    actions.start_copy = [this, review] { _start_reviewed(review); };
    actions.export_csv = [this, review] { _export_review(review); };
    if (_review_options && _review_options->match == MatchMode::NAME) {
        actions.review_by_content = [this] { _preview_by_content(); };
    }
    // The destinations are shown below the output folder as the run resolved it.
    std::string output_dir;
    try {
        if (_review_options) output_dir = path_text(resolve_user_path(_review_options->output_dir));
    } catch (...) {
    }
    auto* window = new ReviewWindow(std::move(review), output_dir, std::move(actions), root.get());
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The form stays as it was previewed while its review is open.
    window->setWindowModality(Qt::WindowModal);
    review_window = window;
    window->show();
}

}  // namespace quelvar
