/*
 * Sets up the window and the path events take to it. The constructor fills the label tables,
 * creates and binds the widgets, and arms the pump. The runner's sink only puts events into a
 * shared queue, and a timer tick on the UI thread shows them. The key methods turn the label a
 * list shows back into the key that a run's options use.
 */
#include "ui/app.hpp"

#include <ctime>

#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

#include "core/text.hpp"
#include "runner/run_texts.hpp"
#include "ui/choice_box.hpp"
#include "ui/close_guard.hpp"
#include "ui/desktop_platform.hpp"
#include "ui/folder_entry.hpp"
#include "ui/log_view.hpp"
#include "ui/qt_text.hpp"
#include "ui/run_progress_bar.hpp"

namespace quelvar {
namespace {

constexpr auto WINDOW_TITLE = "Quelvar   https://quelvar.app";
constexpr int MIN_WIDTH = 900;
constexpr int MIN_HEIGHT = 660;
constexpr int PUMP_INTERVAL_MS = 50;
// Quiet after the last file for this long, and the window says the run is finishing.
constexpr int FINISHING_DELAY_MS = 400;

App::LabelList mode_labels() {
    return {
        {std::string(CompareMode::UNIQUE_NAME), "全局唯一文件名（跨子文件夹）"},
        {std::string(CompareMode::LATEST_VS_HISTORY), "最新子文件夹 vs 历史"},
        {std::string(CompareMode::BASELINE_VS_COMPARE), "指定基准 vs 指定对比"},
    };
}

App::LabelList ftype_labels() {
    return {
        {std::string(FileType::ALL), "所有文件"},
        {std::string(FileType::IMAGE), "图片"},
        {std::string(FileType::VIDEO), "视频"},
        {std::string(FileType::AUDIO), "音频"},
    };
}

App::LabelList match_labels() {
    return {
        {std::string(MatchMode::NAME), "按文件名/路径"},
        {std::string(MatchMode::NAME_AND_CONTENT), "文件名/路径相同且内容相同"},
        {std::string(MatchMode::CONTENT), "仅按内容（忽略文件名与路径）"},
    };
}

// Labels must differ within a table: `emplace` keeps the first key of a repeated label, and the
// second could never be chosen.
App::KeyByLabel reversed(const App::LabelList& labels) {
    App::KeyByLabel keys;
    for (const auto& [key, label] : labels) keys.emplace(label, key);
    return keys;
}

// Text that is no label is returned trimmed, so " raw " gives "raw" and unknown values reach the
// caller instead of being lost.
std::string key_of(const App::KeyByLabel& keys, const QString& label) {
    std::string text = trim_white_space(std_text(label));
    const auto it = keys.find(text);
    return it != keys.end() ? it->second : text;
}

}  // namespace

// Members are initialised in the order the class declares them: each label table before its
// reversed map, and the queue before the runner whose sink holds a share of it.
App::App(std::unique_ptr<Desktop> desktop, Clock clock)
    : root(std::make_unique<QMainWindow>()),
      _mode_label_by_key(mode_labels()),
      _mode_key_by_label(reversed(_mode_label_by_key)),
      _ftype_label_by_key(ftype_labels()),
      _ftype_key_by_label(reversed(_ftype_label_by_key)),
      _match_label_by_key(match_labels()),
      _match_key_by_label(reversed(_match_label_by_key)),
      _events_queue(std::make_shared<EventQueue>()),
      _runner([queue = _events_queue](UiEvent event) { queue->put(std::move(event)); },
              std::move(clock)),
      _desktop(desktop ? std::move(desktop) : make_system_desktop()) {
    root->setWindowTitle(QString::fromUtf8(WINDOW_TITLE));
    root->setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
    _build_style();
    _build_ui();
    // Binding needs the widgets `_build_ui` creates; until then their pointers are null.
    _bind_events();
    _finishing_timer = new QTimer(root.get());
    _finishing_timer->setSingleShot(true);
    _finishing_timer->setInterval(FINISHING_DELAY_MS);
    QObject::connect(_finishing_timer, &QTimer::timeout, root.get(), [this] { _show_finishing(); });
    root->installEventFilter(new CloseGuard([this] { return _on_close_request(); }, root.get()));
    _schedule_pump();
}

// The widgets go first, while every other field they might call back into still exists. A
// run still in progress (the window was made to quit at once) is neither stopped nor waited
// for: it owns what it touches.
App::~App() {
    // `root` is declared first and would otherwise be destroyed last, after the fields its
    // callbacks use.
    root.reset();
}

std::string App::_mode_key() const {
    return key_of(_mode_key_by_label, mode_combo->value());
}

std::string App::_ftype_key() const {
    return key_of(_ftype_key_by_label, ftype_combo->value());
}

std::string App::_match_key() const {
    return key_of(_match_key_by_label, match_combo->value());
}

std::string App::_latest_key() const {
    const std::string chosen = trim_white_space(std_text(latest_combo->value()));
    // The automatic choice becomes an empty key, which stands for "let the times choose".
    return chosen == LATEST_AUTO ? std::string() : chosen;
}

bool App::_is_windows() {
    return built_for_windows();
}

void App::_append_log(std::string_view msg) {
    // A cursor of its own writes at the end, so the text cursor of the view is not used for the
    // insertion.
    QTextCursor end(log_text->document());
    end.movePosition(QTextCursor::End);
    end.insertText(qt_text(format_log_line(std::time(nullptr), msg)) + QLatin1Char('\n'));
    QScrollBar* bar = log_text->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void App::_clear_log() {
    log_text->clear();
}

void App::_set_running(bool running) {
    start_btn->setEnabled(!running);
    preview_btn->setEnabled(!running);
    cancel_btn->setEnabled(running);
    check_btn->setEnabled(!running);
    // Idle does not enable these two, as whether there is something to open or export depends on
    // the last run.
    if (running) {
        open_btn->setEnabled(false);
        export_btn->setEnabled(false);
    }
}

void App::_schedule_pump() {
    // Fires once, so each tick has to arm the next. With `root` as context, Qt drops a pending
    // tick when the window is destroyed.
    QTimer::singleShot(PUMP_INTERVAL_MS, root.get(), [this] { _pump_events(); });
}

}  // namespace quelvar
