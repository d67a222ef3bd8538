// The form's commands: mode visibility, subfolder lists, folder pickers, jobs saved, opened and
// restored from the recent ones, start, stop, opening the output folder and saving a copy of
// the manifest.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "core/incremental_core.hpp"
#include "core/paths.hpp"
#include "core/platform/entries.hpp"
#include "core/record/atomic_file.hpp"
#include "core/record/job_file.hpp"
#include "core/scan/review.hpp"
#include "core/text.hpp"
#include "runner/error_text.hpp"
#include "runner/form_options.hpp"
#include "runner/run_texts.hpp"
#include "ui/app.hpp"
#include "ui/choice_box.hpp"
#include "ui/desktop_platform.hpp"
#include "ui/elided_label.hpp"
#include "ui/folder_entry.hpp"
#include "ui/qt_text.hpp"
#include "ui/recent_runs.hpp"
#include "ui/review_window.hpp"
#include "ui/run_progress_bar.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// The callers test the result with `empty()`, so a folder field holding only white space counts as
// not filled in.
std::string trimmed(const QString& text) {
    return trim_white_space(std_text(text));
}

// Both boxes get the same names because either folder may play either part. `ChoiceBox::set_items`
// keeps the chosen value, so an empty list does not lose a folder chosen earlier: it stays visible
// as the placeholder and is selected again once a list holds it.
void show_names(ChoiceBox* baseline, ChoiceBox* compare, const QStringList& names) {
    baseline->set_items(names);
    compare->set_items(names);
}

// The latest-folder list: the times' choice first, then every subfolder.
void show_latest_choices(ChoiceBox* latest, const QStringList& names) {
    // With no names the list still holds this one item, so the choice by time can be picked before
    // a parent folder is given.
    latest->set_items(QStringList{QString::fromUtf8(LATEST_AUTO)} + names);
}

// Shared by the open and the save picker, so both offer job files first and any file second.
const QStringList JOB_FILE_FILTERS = {QString::fromUtf8("Quelvar 任务 (*.quelvar-job)"),
                                      QString::fromUtf8("所有文件 (*)")};

// The label of `key` in `labels`, or the key itself.
QString label_of(const App::LabelList& labels, const std::string& key) {
    // The fallback keeps an unknown key, for instance from a job file, visible as it was written
    // instead of showing nothing.
    for (const auto& [known, label] : labels) {
        if (known == key) return qt_text(label);
    }
    return qt_text(key);
}

// The width, in average characters, of a recent job in its menu; longer ones lose their middle.
constexpr int JOB_LABEL_CHARS = 90;

}  // namespace

// A mode that is neither of the two hides both boxes and clears the hint. The hint set here is the
// general one; in the latest mode `_refresh_subfolders_list` may replace it with the name of a
// folder.
void App::_apply_mode_visibility() {
    const std::string mode = _mode_key();
    bc_box->setVisible(mode == CompareMode::BASELINE_VS_COMPARE);
    latest_box->setVisible(mode == CompareMode::LATEST_VS_HISTORY);
    if (mode == CompareMode::BASELINE_VS_COMPARE) {
        mode_hint->setText(QString::fromUtf8(BASELINE_HINT));
    } else if (mode == CompareMode::LATEST_VS_HISTORY) {
        mode_hint->setText(QString::fromUtf8(LATEST_HINT));
    } else {
        mode_hint->clear();
    }
}

// Rebuilds the three folder lists from the parent folder now in its field, then, in the latest
// mode only, words the hint and the note. It reads the parent, output, mode and hidden-folder
// widgets directly, so whoever changes these must set them before calling.
void App::_refresh_subfolders_list() {
    const std::string parent_text = trimmed(parent_entry->text());
    const fs::path parent = parent_text.empty() ? fs::path() : expand_home(parent_text);
    // Without a usable parent the lists are emptied but the chosen values stay in their boxes, so
    // a path that is half typed does not cost the person their choices.
    if (parent_text.empty() || !platform::is_folder(parent)) {
        show_names(baseline_combo, compare_combo, {});
        show_latest_choices(latest_combo, {});
        latest_note->clear();
        return;
    }
    const fs::path resolved_parent = resolve_path(parent);

    // The lists offer what a run would compare: the output folder is left out when it is
    // one of the subfolders. No output folder typed yet leaves nothing out.
    fs::path output;
    const std::string output_text = trimmed(output_entry->text());
    if (!output_text.empty()) {
        // A path that cannot be resolved leaves `output` empty, as if no folder were typed, and
        // the lists are still filled.
        try {
            output = resolve_path(expand_home(output_text));
        } catch (...) {
        }
    }

    QStringList names;
    std::vector<std::string> name_texts;
    // The checkbox is the same one that `_build_options` hands over as `exclude_hidden`, which
    // keeps the lists in step with the run.
    try {
        for (const fs::path& folder : IncrementalCore::compared_subfolders(
                 resolved_parent, output, hidden_var->isChecked())) {
            // The names are kept twice in the same order: `names` for the widgets, `name_texts`
            // for rebuilding paths and comparing names below.
            name_texts.push_back(path_text(folder.filename()));
            names << qt_text(name_texts.back());
        }
    } catch (...) {
        // A failure can come after some names were added. Both lists are dropped together, so no
        // partial list is offered and the check for empty `name_texts` below ends the work.
        names.clear();
        name_texts.clear();
    }
    show_names(baseline_combo, compare_combo, names);
    show_latest_choices(latest_combo, names);
    // Cleared ahead of the returns below, since a note about an earlier parent or choice must not
    // outlive it.
    latest_note->clear();

    if (_mode_key() != CompareMode::LATEST_VS_HISTORY || name_texts.empty()) return;
    // A folder given by hand wins over the times, so neither the search for the latest one nor the
    // comparison by name is made. An empty key means the choice by time.
    if (const std::string chosen = _latest_key(); !chosen.empty()) {
        mode_hint->setText(QString::fromUtf8("最新：") + qt_text(chosen) +
                           qt_text(LATEST_GIVEN_MARK));
        return;
    }
    std::vector<fs::path> folders;
    folders.reserve(name_texts.size());
    for (const std::string& name : name_texts) folders.push_back(resolved_parent / to_path(name));
    // When no latest folder can be chosen, the hint keeps its text.
    if (const auto latest = IncrementalCore::choose_latest_folder(folders)) {
        const std::string name = path_text(latest->filename());
        mode_hint->setText(QString::fromUtf8("最新：") + qt_text(name));
        // Chosen by time while another sorts last by name: an old folder touched today
        // would otherwise be compared against the newest month unnoticed.
        if (name != name_texts.back()) {
            // With the list 2024-01, 2024-02, 2024-03 and 2024-01 modified last, `name` is 2024-01
            // and `back()` is 2024-03, so the note appears. Had 2024-03 been modified last, the
            // two would be equal and the note would stay empty.
            latest_note->setText(qt_text(latest_not_last_by_name_text(
                name, modification_time_ns(*latest), name_texts.back(), std::time(nullptr))));
        }
    }
}

void App::_pick_parent() {
    const QString folder =
        _desktop->pick_folder(root.get(), QString::fromUtf8("选择包含多个子文件夹的父目录"));
    if (folder.isEmpty()) return;
    parent_entry->setText(folder);
    _refresh_subfolders_list();
    _append_log("已选择父目录：" + std_text(folder));
}

void App::_pick_output() {
    const QString folder =
        _desktop->pick_folder(root.get(), QString::fromUtf8("选择保存增量文件的目录"));
    if (folder.isEmpty()) return;
    output_entry->setText(folder);
    _append_log("已选择输出目录：" + std_text(folder));
}

// Gathers the form as it stands, with the folder texts untrimmed. It is the counterpart of
// `_show_options`: an option carried by only one of the two would be lost when a job is saved and
// opened again.
Options App::_build_options() const {
    return build_options(FormValues{
        .parent_dir = std_text(parent_entry->text()),
        .output_dir = std_text(output_entry->text()),
        .compare_mode = _mode_key(),
        .file_type = _ftype_key(),
        .custom_exts_csv = std_text(custom_ext_entry->text()),
        .preserve_structure = preserve_var->isChecked(),
        .exclude_hidden = hidden_var->isChecked(),
        .dry_run = dryrun_var->isChecked(),
        .baseline_folder = std_text(baseline_combo->value()),
        .compare_folder = std_text(compare_combo->value()),
        .skip_existing = skip_var->isChecked(),
        .match = _match_key(),
        .use_hash_cache = _use_hash_cache,
        .verify = verify_var->isChecked(),
        .latest_folder = _latest_key(),
    });
}

// Puts saved options into the form. The chosen folders are set before the lists are rebuilt, which
// works because a `ChoiceBox` holds a value that none of its items has yet.
void App::_show_options(const Options& options) {
    parent_entry->setText(qt_text(options.parent_dir));
    output_entry->setText(qt_text(options.output_dir));
    // The options carry keys while the boxes show labels, so each key is translated on its way in.
    mode_combo->set_value(label_of(_mode_label_by_key, options.compare_mode));
    ftype_combo->set_value(label_of(_ftype_label_by_key, options.file_type));
    custom_ext_entry->setText(qt_text(options.custom_exts_csv));
    preserve_var->setChecked(options.preserve_structure);
    hidden_var->setChecked(options.exclude_hidden);
    dryrun_var->setChecked(options.dry_run);
    skip_var->setChecked(options.skip_existing);
    match_combo->set_value(label_of(_match_label_by_key, options.match));
    // No widget is set for this one; the member carries it from an opened job to the next
    // `_build_options`.
    _use_hash_cache = options.use_hash_cache;
    verify_var->setChecked(options.verify);
    baseline_combo->set_value(qt_text(options.baseline_folder));
    compare_combo->set_value(qt_text(options.compare_folder));
    // An empty name means the choice by time, which the box represents by its first item rather
    // than by empty text.
    latest_combo->set_value(options.latest_folder.empty() ? QString::fromUtf8(LATEST_AUTO)
                                                          : qt_text(options.latest_folder));
    // The lists are those of the new parent; typing that was pending is overtaken.
    _parent_edit_timer->stop();
    // The mode comes first: in the latest mode the refresh replaces the general hint with the
    // chosen folder's name, and in the opposite order the general hint would overwrite that name.
    _apply_mode_visibility();
    _refresh_subfolders_list();
}

// The file is read into a local `Options` before any widget is touched, so a job that cannot be
// read leaves the form as it was.
void App::_open_job() {
    const QString path =
        _desktop->pick_open_file(root.get(), QString::fromUtf8("打开任务"), JOB_FILE_FILTERS);
    if (path.isEmpty()) return;
    Options options;
    try {
        options = read_job_file(to_path(std_text(path)));
    } catch (const std::exception& error) {
        _desktop->show_message(root.get(), MessageKind::error, QString::fromUtf8("错误"),
                               qt_text(to_valid_utf8(error_text(error))));
        return;
    }
    _show_options(options);
    _append_log("已打开任务：" + std_text(path));
}

// Saves whatever the form holds. The check for the required folders belongs to `_begin_run`, so it
// is not made here.
void App::_save_job() {
    const QString destination = _desktop->pick_save_file(
        root.get(), QString::fromUtf8("保存任务"), QStringLiteral("quelvar-job"), JOB_FILE_FILTERS,
        QString::fromUtf8("增量任务") + qt_text(JOB_FILE_SUFFIX));
    if (destination.isEmpty()) return;
    try {
        write_job_file(to_path(std_text(destination)), _build_options());
    } catch (const std::exception& error) {
        _desktop->show_message(root.get(), MessageKind::error, QString::fromUtf8("错误"),
                               qt_text(to_valid_utf8(error_text(error))));
        return;
    }
    _append_log("任务已保存：" + std_text(destination));
}

QString App::_job_label(const Options& options) const {
    const QString text = qt_text(options.parent_dir) + QString::fromUtf8(" → ") +
                         qt_text(options.output_dir) + QString::fromUtf8("（") +
                         label_of(_mode_label_by_key, options.compare_mode) +
                         QString::fromUtf8("）");
    const QFontMetrics metrics(recent_jobs_menu->font());
    // The limit is in pixels and follows the menu's font: at an average width of 7 pixels it is 7
    // × 90 = 630. Wide characters such as Chinese ones use it up sooner, so fewer than 90 of them
    // fit.
    return metrics.elidedText(text, Qt::ElideMiddle, metrics.averageCharWidth() * JOB_LABEL_CHARS);
}

// Builds the menu anew from the stored jobs; `clear()` also deletes the old actions, and their
// connections go with them.
void App::_fill_recent_jobs_menu() {
    recent_jobs_menu->clear();
    for (const Options& options : recent_jobs()) {
        // A "&" in a folder's name is shown as itself, not as a shortcut's mark.
        QAction* action = recent_jobs_menu->addAction(_job_label(options).replace('&', "&&"));
        // `options` is captured by value because the action is triggered long after the loop's
        // reference has ended.
        QObject::connect(action, &QAction::triggered, root.get(), [this, options] {
            _show_options(options);
            _append_log("已恢复最近任务：" + options.parent_dir + " → " + options.output_dir);
        });
    }
    // With no recent job the menu is greyed out instead of opening empty.
    recent_jobs_menu->setEnabled(!recent_jobs_menu->isEmpty());
}

void App::_show_recent_folders() {
    parent_entry->set_history(recent_parent_folders());
    output_entry->set_history(recent_output_folders());
}

void App::_on_start() {
    _begin_run(_build_options(), {}, false);
}

void App::_on_preview() {
    _begin_run(_build_options(), {}, true);
}

// The form itself is changed and keeps this matching afterwards. The box must be set before
// `_on_preview`, which reads the options back from the widgets.
void App::_preview_by_content() {
    match_combo->set_value(label_of(_match_label_by_key, std::string(MatchMode::NAME_AND_CONTENT)));
    _on_preview();
}

// Runs with the options the preview was made with, not with those now in the form, which may have
// been edited since. Before any preview there are none, and nothing happens.
void App::_start_reviewed(SharedReview review) {
    if (!_review_options) return;
    RunExtras extras;
    extras.reviewed = std::move(review);
    _begin_run(*_review_options, std::move(extras), false);
}

// The common way into previews and real runs. Nothing in the window's state changes until both
// checks have passed, so a refused start leaves the last run's results usable.
void App::_begin_run(const Options& options, RunExtras extras, bool preview) {
    if (_runner.is_running()) return;
    if (!has_required_folders(options)) {
        _desktop->show_message(root.get(), MessageKind::error, QString::fromUtf8("错误"),
                               qt_text(MISSING_FOLDERS_TEXT));
        return;
    }
    if (preview) {
        // A preview writes nothing: what the last run left to open or save stays so.
        _review_options = options;
        // Must be read before the two buttons are disabled below; later both would read as
        // disabled.
        _buttons_before_preview = {open_btn->isEnabled(), export_btn->isEnabled()};
    } else {
        _buttons_before_preview.reset();
        // The earlier manifest is forgotten as soon as a new run begins, so `_export_manifest`
        // cannot offer it as the new run's.
        _last_manifest.reset();
        // Remembered so that `_open_output` opens this run's folder even if the field is edited
        // later.
        _last_output_dir = options.output_dir;
        _run_options = options;
    }
    // Left set by a stopped run, this flag would make `_on_cancel` ignore the next run's stop.
    _stopping = false;
    _copy_meter = CopyMeter();
    open_btn->setEnabled(false);
    export_btn->setEnabled(false);
    _append_log(preview ? PREVIEW_START_TEXT : START_TEXT);
    // The window enters its running state before the worker is started, so whatever the worker
    // reports finds it ready.
    _set_running(true);
    status_var->setText(qt_text(SCANNING_STATUS));
    progress->start_busy();
    try {
        if (preview) {
            _runner.preview(options);
        } else {
            _runner.start(options, std::move(extras));
        }
    } catch (const std::exception& error) {
        // No worker could be started: end the run the way any failed run ends, through the
        // queue, so the window does not stay in its running state.
        _events_queue->put(done_failed_event(error.what(), 0.0));
    }
}

// Acts once per run: Esc also arrives here, at any time, so calls with no run or after the first
// stop are ignored.
void App::_on_cancel() {
    if (!_runner.is_running() || _stopping) return;
    _stopping = true;
    _append_log(STOPPING_TEXT);
    status_var->setText(qt_text(STOPPING_STATUS));
    // The bar stays where the run was stopped until the run has ended: filled or striped, it
    // would read as a run that finished. The rate and the time left no longer hold.
    pace_label->hide();
    cancel_btn->setEnabled(false);
    _runner.cancel();
}

// Returns true when the window may close now. During a run the first granted request only stops
// the run and returns false; a further request finds `_close_requested` set and is let through
// without waiting.
bool App::_on_close_request() {
    if (!_runner.is_running() || _close_requested) return true;
    // At 3 of 10 files the question is asked; at 10 of 10, or once a stop has been requested, it
    // is not.
    const bool copying = !_stopping && _copy_meter.files_done() < _copy_meter.files_total();
    if (copying && !_desktop->confirm(root.get(), QString::fromUtf8("提示"),
                                      QString::fromUtf8(CLOSE_WHILE_COPYING_QUESTION))) {
        return false;
    }
    // The run may have ended while the question was open.
    if (!_runner.is_running()) return true;
    // Closing at once would leave the run's staging folder and its partial copies behind.
    _close_requested = true;
    // Does nothing if the person had already stopped the run; then only the wish to close is
    // recorded.
    _on_cancel();
    return false;
}

// Dialogs belong to the review window when there is one, otherwise to the main window.
void App::_export_review(const SharedReview& review) {
    QWidget* parent = review_window ? static_cast<QWidget*>(review_window.data()) : root.get();
    // With a filter typed, the person may mean the rows it left or the whole review.
    std::optional<std::vector<std::uint32_t>> rows;
    // The filter counts only if the window still shows this very review, because the row numbers
    // index that review's files.
    if (review_window && review_window->review() == review && review_window->is_filtered()) {
        std::vector<std::uint32_t> filtered = review_window->filtered_files();
        const std::string all = format_count(review->explanation.files.size());
        const std::string shown = format_count(filtered.size());
        const int choice = _desktop->choose(
            parent, QString::fromUtf8("导出预览"),
            qt_text("筛选后显示 " + shown + " 个文件（共 " + all + " 个）。导出哪些文件？"),
            {qt_text("全部 " + all + " 个文件"), qt_text("筛选出的 " + shown + " 个文件")});
        // -1 is a cancelled question. Choice 0 leaves `rows` unset, which means the whole review.
        if (choice < 0) return;
        if (choice == 1) rows = std::move(filtered);
    }
    const QString destination =
        _desktop->pick_save_file(parent, QString::fromUtf8("导出预览"), QStringLiteral("csv"),
                                 {QStringLiteral("CSV (*.csv)"), QString::fromUtf8("所有文件 (*)")},
                                 QString::fromUtf8("增量预览.csv"));
    if (destination.isEmpty()) return;
    try {
        // Tests whether a selection was made, not whether it has rows: a filter that matches
        // nothing passes an empty list here and does not fall back to the whole review.
        if (rows) {
            write_review_csv(to_path(std_text(destination)), review->explanation, *rows);
        } else {
            write_review_csv(to_path(std_text(destination)), review->explanation);
        }
    } catch (const std::exception& error) {
        _desktop->show_message(parent, MessageKind::error, QString::fromUtf8("错误"),
                               qt_text(to_valid_utf8(error_text(error))));
        return;
    }
    _append_log(review_written_text(std_text(destination)));
}

// The folder of the last real run comes before the one in the field, which serves only until a run
// has been started.
void App::_open_output() {
    const std::string folder = _last_output_dir && !_last_output_dir->empty()
                                   ? *_last_output_dir
                                   : trimmed(output_entry->text());
    if (folder.empty()) return;
    _open_path(qt_text(folder), *_desktop);
}

void App::_open_path(const QString& path, Desktop& desktop) {
    // A convenience only: a missing folder or program goes unreported.
    try {
        const QString native = QDir::toNativeSeparators(path);
        if (_is_windows()) {
            desktop.shell_open(native);
        } else {
            // The path is one element of the argument list, so spaces in it need no quoting.
            desktop.start_detached(folder_open_program(), {native});
        }
    } catch (...) {
    }
}

void App::_export_manifest() {
    // The file is looked for at each click, since it may have been moved or deleted after the run
    // that wrote it.
    if (!_last_manifest || _last_manifest->empty() || !platform::exists(to_path(*_last_manifest))) {
        _desktop->show_message(root.get(), MessageKind::information, QString::fromUtf8("提示"),
                               QString::fromUtf8("当前没有可导出的清单"));
        return;
    }
    const fs::path manifest = to_path(*_last_manifest);
    const QString destination = _desktop->pick_save_file(
        root.get(), QString::fromUtf8("另存增量清单"), QStringLiteral("csv"),
        {QStringLiteral("CSV (*.csv)"), QString::fromUtf8("所有文件 (*)")},
        qt_text(path_text(manifest.filename())));
    if (destination.isEmpty()) return;
    try {
        copy_file_atomically(manifest, to_path(std_text(destination)));
    } catch (const std::exception& error) {
        // Saying nothing would let the person believe the copy exists.
        _desktop->show_message(root.get(), MessageKind::error, QString::fromUtf8("错误"),
                               qt_text(to_valid_utf8(error_text(error))));
        return;
    }
    _append_log("清单已保存：" + std_text(destination));
}

}  // namespace quelvar
