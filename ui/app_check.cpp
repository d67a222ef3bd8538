// The window's verification: the read-back of a verified run and the check of an output
// folder's copies, each a phase with a bar by bytes.

#include <chrono>
#include <exception>
#include <utility>

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>

#include "runner/event_queue.hpp"
#include "runner/verify_texts.hpp"
#include "ui/app.hpp"
#include "ui/desktop_platform.hpp"
#include "ui/elided_label.hpp"
#include "ui/qt_text.hpp"
#include "ui/run_progress_bar.hpp"

namespace quelvar {

void App::_show_reading(std::string_view status, std::int64_t files, std::int64_t bytes) {
    if (_stopping) return;
    // The copies are staged, but nothing moves into place before they are read.
    _finishing_timer->stop();
    status_var->setText(qt_text(status));
    progress->stop_busy();
    _copy_meter = CopyMeter();
    _copy_meter.start(files);
    _copy_meter.count_bytes(0, bytes);
    _copy_started = std::chrono::steady_clock::now();
    _show_copy_share();
    _show_pace(true);
    pace_label->show();
}

void App::show_reading_back(std::int64_t files, std::int64_t bytes) {
    _show_reading(READ_BACK_STATUS, files, bytes);
}

void App::show_checking(std::int64_t files, std::int64_t bytes) {
    _show_reading(CHECKING_STATUS, files, bytes);
}

void App::show_read_bytes(std::int64_t done, std::int64_t total) {
    if (_stopping) return;
    show_bytes(done, total);
    // A verified run then commits and records, as a run does after its last copy.
    if (done >= total) _finishing_timer->start();
}

void App::_on_check() {
    if (_runner.is_running()) return;
    Options options;
    options.output_dir = _build_options().output_dir;
    if (options.output_dir.empty()) {
        _desktop->show_message(root.get(), MessageKind::error, QString::fromUtf8("错误"),
                               QString::fromUtf8("请先填写输出目录。"));
        return;
    }
    // A check writes nothing: what the last run left to open or save stays so.
    _buttons_before_preview = {open_btn->isEnabled(), export_btn->isEnabled()};
    _stopping = false;
    _copy_meter = CopyMeter();
    _set_running(true);
    status_var->setText(qt_text(CHECKING_STATUS));
    progress->start_busy();
    RunExtras extras;
    extras.check_output = true;
    try {
        _runner.start(options, std::move(extras));
    } catch (const std::exception& error) {
        _events_queue->put(done_failed_event(error.what(), 0.0));
    }
}

}  // namespace quelvar
