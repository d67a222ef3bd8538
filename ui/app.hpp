#pragma once
// The main window: one controller that builds the form, turns it into the options of a run,
// hands the run to the runner and shows the run's events.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QPointer>

#include "core/options.hpp"
#include "runner/copy_meter.hpp"
#include "runner/event_queue.hpp"
#include "runner/run_display.hpp"
#include "runner/runner.hpp"
#include "runner/ui_event.hpp"
#include "ui/desktop.hpp"
#include "ui/elided_label.hpp"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPushButton;
class QTimer;
class QWidget;

namespace quelvar {

/// The hints beside the mode list in the modes that have one.
inline constexpr const char* BASELINE_HINT = "请选择基准与对比子文件夹";
inline constexpr const char* LATEST_HINT = "自动识别最新子文件夹（按修改时间）";
/// The first choice of the latest-folder list: the times choose.
inline constexpr const char* LATEST_AUTO = "自动（按修改时间）";
/// What the matching drop-down's choices mean, as its tooltip.
inline constexpr const char* MATCH_TOOLTIP =
    "两个文件何时算同一个：按文件名/路径（默认）；文件名/路径相同且内容相同，"
    "同名而内容不同的文件也算增量；仅按内容，改名后的文件也能认出。"
    "按内容比较时只读取大小相同的文件，哈希缓存使再次运行更快";
/// What closing the window while files are being copied asks first.
inline constexpr const char* CLOSE_WHILE_COPYING_QUESTION =
    "正在拷贝，关闭将停止本次运行，已暂存的文件不会保留。确定关闭？";

class ChoiceBox;
class FolderEntry;
class LogView;
class RunProgressBar;
class ReviewWindow;

/// The window of the tool. It owns its main window `root` rather than being one, keeps its
/// widgets as fields and talks to the worker only through the runner and the event queue.
///
/// Widgets hold their own values: the text of `parent_entry` is the parent folder, the
/// `value()` of `mode_combo` is the mode label, and so on. Where only the value has a name
/// (the three switches and the status line), the widget carries that name.
///
/// Everything here runs on the UI thread. Fields and operations are public so that tests
/// can drive the window as a person would and look at what it shows; the operations with a
/// leading underscore are the window's own, not an interface for other code.
class App : private RunDisplay {
public:
    /// Key to label, in list order.
    using LabelList = std::vector<std::pair<std::string, std::string>>;
    /// Label to key.
    using KeyByLabel = std::map<std::string, std::string, std::less<>>;

    /// Builds the window (hidden until `root` is shown) and arms the event pump. `desktop`
    /// answers dialogs, message boxes and the shell (the platform's own when null); `clock`
    /// is the time the runs read (the system's by default).
    explicit App(std::unique_ptr<Desktop> desktop = nullptr, Clock clock = {});
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    std::unique_ptr<QMainWindow> root;

    const LabelList _mode_label_by_key;
    const KeyByLabel _mode_key_by_label;
    const LabelList _ftype_label_by_key;
    const KeyByLabel _ftype_key_by_label;
    const LabelList _match_label_by_key;
    const KeyByLabel _match_key_by_label;
    /// Whether runs use the hash cache: no widget of its own, kept so that a job opened and
    /// saved again says what it said.
    bool _use_hash_cache = true;

    /// Shared with the runner's sink, so that a worker outliving the window never puts
    /// into a queue that is gone.
    const std::shared_ptr<EventQueue> _events_queue;
    Runner _runner;

    std::optional<std::string> _last_manifest;
    std::optional<std::string> _last_output_dir;
    /// From the first Stop of a run to its "done": the status keeps saying so.
    bool _stopping = false;
    /// The window was asked to close while a run was alive; it closes at the run's "done".
    bool _close_requested = false;
    /// The options of the last preview, which its review starts when asked.
    std::optional<Options> _review_options;
    /// The options of the run in progress, or of the last one (previews aside): the run is
    /// kept among the recent ones once it has finished.
    std::optional<Options> _run_options;
    /// The review being shown, while it is open.
    QPointer<ReviewWindow> review_window;

    QMenu* job_menu = nullptr;
    QAction* open_job_action = nullptr;
    QAction* save_job_action = nullptr;
    /// The jobs of the last runs that finished, filled each time the job menu opens.
    QMenu* recent_jobs_menu = nullptr;
    QWidget* main = nullptr;
    FolderEntry* parent_entry = nullptr;
    FolderEntry* output_entry = nullptr;
    ChoiceBox* mode_combo = nullptr;
    ElidedLabel* mode_hint = nullptr;
    ChoiceBox* ftype_combo = nullptr;
    /// When two files count as the same (匹配方式).
    ChoiceBox* match_combo = nullptr;
    QLineEdit* custom_ext_entry = nullptr;
    QCheckBox* preserve_var = nullptr;
    QCheckBox* hidden_var = nullptr;
    QCheckBox* dryrun_var = nullptr;
    QCheckBox* skip_var = nullptr;
    /// 拷贝后校验: the run proves its copies equal to their sources before its commit.
    QCheckBox* verify_var = nullptr;
    ChoiceBox* baseline_combo = nullptr;
    ChoiceBox* compare_combo = nullptr;
    QWidget* bc_box = nullptr;
    /// Latest-vs-history mode: which subfolder is compared against the others, 自动（按修改时间）
    /// or one by name, and beside it what the times chose when that is not the last by name.
    QWidget* latest_box = nullptr;
    ChoiceBox* latest_combo = nullptr;
    QLabel* latest_note = nullptr;
    ElidedLabel* status_var = nullptr;
    QPushButton* start_btn = nullptr;
    QPushButton* preview_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    QPushButton* open_btn = nullptr;
    QPushButton* export_btn = nullptr;
    /// Checks the copies in the output folder by its checksum files.
    QPushButton* check_btn = nullptr;
    RunProgressBar* progress = nullptr;
    /// Beside the bar while files are copied: the rate and the time left.
    QLabel* pace_label = nullptr;
    LogView* log_text = nullptr;

    /// The comparison-mode key of the chosen mode label, or the trimmed text when it is no label.
    std::string _mode_key() const;
    /// The file-type key of the chosen file-type label, or the trimmed text when it is no label.
    std::string _ftype_key() const;
    /// The matching key of the chosen label, or the trimmed text when it is no label.
    std::string _match_key() const;
    /// The latest folder chosen by name, or "" when the times choose.
    std::string _latest_key() const;
    /// True when the program runs on Windows.
    static bool _is_windows();
    /// On Windows, makes a left click anywhere on `combo` open its list; elsewhere nothing.
    void _bind_combo_open_on_click(ChoiceBox* combo);
    /// Chooses the widget style and gives push buttons their inner margin; never fails.
    void _build_style();
    /// Creates and places every widget and connects the buttons and the mode list's opening.
    void _build_ui();
    /// Connects the choice of a mode and the parent entry's loss of focus.
    void _bind_events();
    /// Appends "[HH:MM:SS] msg" and a line feed to the log and scrolls to its end.
    void _append_log(std::string_view msg);
    /// Empties the log.
    void _clear_log();
    /// Sets the buttons of a running (true) or an idle (false) window.
    void _set_running(bool running);

    /// Shows the baseline and comparison row and the mode hint that fit the chosen mode.
    void _apply_mode_visibility();
    /// Fills both subfolder lists from the parent folder, and the latest-folder hint in
    /// the mode that uses it; never fails.
    void _refresh_subfolders_list();
    /// Lets the person pick the parent folder, then refreshes the lists and logs the choice.
    void _pick_parent();
    /// Lets the person pick the output folder and logs the choice.
    void _pick_output();
    /// The options of a run, from the form.
    Options _build_options() const;
    /// Starts a run of the form's options, unless one runs or a folder is missing.
    void _on_start();
    /// Scans and plans the form's options without writing anything and shows the review;
    /// unless a run is alive or a folder is missing.
    void _on_preview();
    /// Starts the run of the last preview's options that copies exactly what `review` shows.
    void _start_reviewed(SharedReview review);
    /// Saves `review` as CSV where the person chooses.
    void _export_review(const SharedReview& review);
    /// Asks the current run to stop; nothing while idle or once asked.
    void _on_cancel();
    /// Whether a request to close the window is granted now. While a run is alive the first
    /// request stops it and the window closes once the run has cleaned up; a second request
    /// closes at once. While files are being copied the person is asked first, and 取消
    /// keeps the run going.
    bool _on_close_request();
    /// A folder was dropped on the parent entry: refreshes the lists and logs the choice.
    void _on_parent_dropped();
    /// A folder was dropped on the output entry: logs the choice.
    void _on_output_dropped();
    /// Enter reached the window with `focus` on a widget that is no push button: starts a run
    /// from the form when Start is enabled.
    void _on_enter(QWidget* focus);
    /// Esc reached the window: stops a running run as Stop does.
    void _on_escape();
    /// Fills the form with `options`, as a job file or a recent job holds them, and refreshes
    /// the subfolder lists and the hint.
    void _show_options(const Options& options);
    /// Lets the person pick a job file and fills the form with it; a file that holds no job
    /// is refused with an error box and the form stays as it was.
    void _open_job();
    /// Saves the form's options as a job file where the person chooses.
    void _save_job();
    /// Lists the recent jobs in `recent_jobs_menu`, each restoring its whole form.
    void _fill_recent_jobs_menu();
    /// Offers the folders of the last runs that finished in the two folder entries.
    void _show_recent_folders();
    /// Opens the last run's output folder (or the one entered) in the desktop shell.
    void _open_output();
    /// Saves a copy of the last run's manifest where the person chooses.
    void _export_manifest();
    /// Opens `path` in the desktop shell of this platform through `desktop`; never fails.
    static void _open_path(const QString& path, Desktop& desktop);
    /// Shows every queued event in order, then arms the next tick in 50 ms whatever happens.
    void _pump_events();
    /// Shows one event: status line, progress bar, log, buttons and, on failure, an error box.
    void _handle_event(const UiEvent& event);

private:
    void _begin_run(const Options& options, RunExtras extras, bool preview);
    void _show_review(SharedReview review);
    /// Sets the matching to names and contents and previews again, from a review's button.
    void _preview_by_content();
    void _schedule_pump();
    /// From a preview's start to its "done": the buttons of the last run, given back then.
    struct ButtonsBeforePreview {
        bool open;
        bool export_manifest;
    };
    std::optional<ButtonsBeforePreview> _buttons_before_preview;
    void _show_finishing();

    QTimer* _parent_edit_timer = nullptr;  // owned by root

    QTimer* _finishing_timer = nullptr;  // owned by root

    // How the window shows each event (see `_handle_event`).
    void show_log(std::string_view text) override;
    void show_scanning() override;
    void show_copying(std::int64_t total) override;
    void show_progress(std::int64_t current, std::int64_t total) override;
    void show_bytes(std::int64_t done, std::int64_t total) override;
    void show_reading_contents(std::int64_t files, std::int64_t bytes) override;
    void show_content_bytes(std::int64_t done, std::int64_t total) override;
    void show_done(const DoneDisplay& done) override;
    void show_reading_back(std::int64_t files, std::int64_t bytes) override;
    void show_checking(std::int64_t files, std::int64_t bytes) override;
    void show_read_bytes(std::int64_t done, std::int64_t total) override;
    /// A phase that reads `files` files of `bytes` bytes, shown as `status` with a bar by bytes.
    void _show_reading(std::string_view status, std::int64_t files, std::int64_t bytes);
    /// Checks the copies of the output folder in the form, as a run that copies nothing.
    void _on_check();

    /// How far the copy has got; the bar shows its share once the bytes are known.
    CopyMeter _copy_meter;
    void _show_copy_share();
    /// When the copy began, and when its rate was last shown.
    std::chrono::steady_clock::time_point _copy_started{};
    std::chrono::steady_clock::time_point _pace_shown{};
    void _show_pace(bool now);
    /// A human name of a job: its folders and its mode.
    QString _job_label(const Options& options) const;

    std::unique_ptr<Desktop> _desktop;
};

}  // namespace quelvar
