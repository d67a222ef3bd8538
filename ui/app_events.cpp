// The event pump and the display of a run's events.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QtGlobal>

#include "integration/run_texts.hpp"
#include "ui/app.hpp"
#include "ui/qt_text.hpp"
#include "ui/run_progress_bar.hpp"

namespace quelvar {
namespace {

std::int64_t integer_or(const UiEvent& event, std::string_view key, std::int64_t fallback) {
    const std::int64_t* value = event.get<std::int64_t>(key);
    return value != nullptr ? *value : fallback;
}

// The bar counts in int; a count beyond that is not a real run, so it only clamps.
int bar_units(std::int64_t count) {
    return static_cast<int>(std::clamp<std::int64_t>(count, INT_MIN, INT_MAX));
}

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
    if (event.kind == EventKind::LOG) {
        const std::string* text = event.get<std::string>("text");
        _append_log(text != nullptr ? *text : std::string());
    } else if (event.kind == EventKind::PHASE) {
        const std::string* name = event.get<std::string>("name");
        if (name == nullptr) return;
        if (*name == "scan") {
            status_var->setText(qt_text(SCANNING_STATUS));
            progress->start_busy();
        } else if (*name == "copy") {
            const std::int64_t total = integer_or(event, "total", 0);
            status_var->setText(qt_text(copy_status(0, total)));
            progress->stop_busy();
            progress->setRange(0, bar_units(std::max<std::int64_t>(total, 1)));
            progress->setValue(0);
        }
    } else if (event.kind == EventKind::PROGRESS) {
        const std::int64_t current = integer_or(event, "current", 0);
        const std::int64_t total = integer_or(event, "total", 1);
        progress->setValue(bar_units(current));
        status_var->setText(qt_text(copy_status(current, total)));
    } else if (event.kind == EventKind::DONE) {
        progress->stop_busy();
        progress->setValue(0);
        _set_running(false);
        const DoneDisplay display = describe_done(event);
        if (display.outcome == RunOutcome::succeeded) {
            if (!display.manifest_path.empty()) {
                _last_manifest = display.manifest_path;
                export_btn->setEnabled(true);
            }
            if (_last_output_dir && !_last_output_dir->empty()) open_btn->setEnabled(true);
        }
        status_var->setText(qt_text(display.status));
        for (const std::string& line : display.log_lines) _append_log(line);
        if (display.outcome == RunOutcome::failed) {
            _desktop->show_message(root.get(), MessageKind::error, QString::fromUtf8("错误"),
                                   qt_text(display.error));
        }
    }
}

}  // namespace quelvar
