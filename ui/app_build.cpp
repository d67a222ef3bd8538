// Building the window: style, widgets, layout and the wiring of widget events.

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/app.hpp"
#include "ui/choice_box.hpp"
#include "ui/click_to_open.hpp"
#include "ui/elided_label.hpp"
#include "ui/folder_entry.hpp"
#include "ui/key_commands.hpp"
#include "ui/log_view.hpp"
#include "ui/qt_text.hpp"
#include "ui/run_progress_bar.hpp"
#include "ui/style_choice.hpp"

namespace quelvar {
namespace {

constexpr int LOG_LINES = 18;
constexpr int PARENT_EDIT_PAUSE_MS = 300;
constexpr int FILE_TYPE_WIDTH_CHARS = 16;

// The rows of the path and option grids have 5 px above and below each widget, which the
// grid gives as 10 px between rows and 5 px more at the top and bottom of the frame.
constexpr int FRAME_PADDING = 10;
constexpr int ROW_MARGIN = 5;
constexpr int COLUMN_GAP = 10;

const auto LEFT = Qt::AlignLeft | Qt::AlignVCenter;
const auto RIGHT = Qt::AlignRight | Qt::AlignVCenter;

QLabel* label(const char* text) {
    return new QLabel(QString::fromUtf8(text));
}

QPushButton* button(const char* text) {
    return new QPushButton(QString::fromUtf8(text));
}

QStringList labels_of(const App::LabelList& labels) {
    QStringList texts;
    for (const auto& entry : labels) texts << qt_text(entry.second);
    return texts;
}

QGridLayout* form_grid(QWidget* frame, int bottom_margin) {
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(FRAME_PADDING, FRAME_PADDING + ROW_MARGIN, FRAME_PADDING,
                             bottom_margin);
    grid->setHorizontalSpacing(COLUMN_GAP);
    grid->setVerticalSpacing(2 * ROW_MARGIN);
    grid->setColumnStretch(1, 1);
    return grid;
}

// A frame that is added to its parent's layout before it is filled, so that keyboard focus
// follows the order in which the widgets are created.
QGroupBox* add_group(QVBoxLayout* layout, const char* title, int stretch = 0) {
    auto* box = new QGroupBox(QString::fromUtf8(title));
    layout->addWidget(box, stretch);
    return box;
}

// The row of a mode's own subfolder lists, filling `box` edge to edge.
QHBoxLayout* choice_row(QWidget* box) {
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    return row;
}

// A labelled list of subfolders added to `row`; the list takes the row's spare width.
ChoiceBox* add_choice(QHBoxLayout* row, const char* text) {
    row->addWidget(label(text), 0, LEFT);
    row->addSpacing(10);
    auto* combo = new ChoiceBox;
    row->addWidget(combo, 1);
    return combo;
}

}  // namespace

void App::_bind_combo_open_on_click(ChoiceBox* combo) {
    if (!_is_windows()) return;
    install_click_to_open(combo);
}

void App::_build_style() {
    // A convenience only: whatever fails leaves the window with what was applied so far.
    try {
        if (const auto name = choose_style_name(QStyleFactory::keys(), _is_windows())) {
            QApplication::setStyle(*name);
        }
        root->setStyleSheet(QStringLiteral("QPushButton { padding: 5px 10px; }"));
    } catch (...) {
    }
}

void App::_build_ui() {
    // Jobs: the form saved and opened as a file, or restored from a run that finished.
    job_menu = root->menuBar()->addMenu(QString::fromUtf8("任务(&J)"));
    open_job_action = job_menu->addAction(QString::fromUtf8("打开任务…"));
    open_job_action->setShortcut(QKeySequence::Open);
    save_job_action = job_menu->addAction(QString::fromUtf8("保存任务…"));
    save_job_action->setShortcut(QKeySequence::Save);
    job_menu->addSeparator();
    recent_jobs_menu = job_menu->addMenu(QString::fromUtf8("最近任务"));

    main = new QWidget;
    root->setCentralWidget(main);
    auto* main_layout = new QVBoxLayout(main);
    main_layout->setContentsMargins(12, 12, 12, 12);
    main_layout->setSpacing(0);

    // Paths.
    QGroupBox* path_box = add_group(main_layout, "路径");
    QGridLayout* path_grid = form_grid(path_box, FRAME_PADDING + ROW_MARGIN);
    path_grid->addWidget(label("父文件夹（包含多个子文件夹）"), 0, 0, LEFT);
    parent_entry = new FolderEntry;
    path_grid->addWidget(parent_entry, 0, 1);
    QPushButton* parent_browse = button("浏览");
    path_grid->addWidget(parent_browse, 0, 2, Qt::AlignCenter);
    path_grid->addWidget(label("输出目录（保存增量文件）"), 1, 0, LEFT);
    output_entry = new FolderEntry;
    path_grid->addWidget(output_entry, 1, 1);
    QPushButton* output_browse = button("浏览");
    path_grid->addWidget(output_browse, 1, 2, Qt::AlignCenter);

    // Options. The last row has no margin below, so the frame's padding alone ends it.
    main_layout->addSpacing(12);
    QGroupBox* opt_box = add_group(main_layout, "选项");
    QGridLayout* opt_grid = form_grid(opt_box, FRAME_PADDING);
    opt_grid->addWidget(label("比较模式"), 0, 0, LEFT);
    mode_combo = new ChoiceBox;
    mode_combo->set_items(labels_of(_mode_label_by_key));
    mode_combo->set_value(qt_text(_mode_label_by_key.front().second));
    opt_grid->addWidget(mode_combo, 0, 1);
    _bind_combo_open_on_click(mode_combo);
    mode_hint = new ElidedLabel;
    // One width for every hint, so that the form does not jump when the mode changes; a
    // longer hint (the name of the latest folder) ends in "…".
    const QFontMetrics hint_metrics(mode_hint->font());
    mode_hint->setFixedWidth(
        std::max(hint_metrics.horizontalAdvance(QString::fromUtf8(LATEST_HINT)),
                 hint_metrics.horizontalAdvance(QString::fromUtf8(BASELINE_HINT))) +
        hint_metrics.averageCharWidth());
    mode_hint->set_whole_text_tip(true);
    opt_grid->addWidget(mode_hint, 0, 2, LEFT);

    opt_grid->addWidget(label("文件类型"), 1, 0, LEFT);
    ftype_combo = new ChoiceBox;
    ftype_combo->set_items(labels_of(_ftype_label_by_key));
    ftype_combo->set_value(qt_text(_ftype_label_by_key.front().second));
    ftype_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ftype_combo->setMinimumContentsLength(FILE_TYPE_WIDTH_CHARS);
    opt_grid->addWidget(ftype_combo, 1, 1, LEFT);
    _bind_combo_open_on_click(ftype_combo);

    // Beside the file type, in the column of the mode's hint: the row keeps its height.
    auto* match_row = new QWidget;
    auto* match_layout = new QHBoxLayout(match_row);
    match_layout->setContentsMargins(0, 0, 0, 0);
    match_layout->setSpacing(10);
    match_layout->addWidget(label("匹配方式"));
    match_combo = new ChoiceBox;
    match_combo->set_items(labels_of(_match_label_by_key));
    match_combo->set_value(qt_text(_match_label_by_key.front().second));
    match_combo->setToolTip(QString::fromUtf8(MATCH_TOOLTIP));
    match_layout->addWidget(match_combo);
    opt_grid->addWidget(match_row, 1, 2, LEFT);
    _bind_combo_open_on_click(match_combo);

    opt_grid->addWidget(label("自定义扩展名（逗号分隔）"), 2, 0, LEFT);
    custom_ext_entry = new QLineEdit;
    opt_grid->addWidget(custom_ext_entry, 2, 1);
    opt_grid->addWidget(label("示例：jpg,png,mp4"), 2, 2, LEFT);

    // The switches sit 8 px below the 5 px margin of the row above.
    auto* chk_row = new QWidget;
    opt_grid->addWidget(chk_row, 3, 0, 1, 3, LEFT);
    auto* chk_layout = new QHBoxLayout(chk_row);
    chk_layout->setContentsMargins(0, ROW_MARGIN + 8 - 2 * ROW_MARGIN, 0, 0);
    chk_layout->setSpacing(16);
    preserve_var = new QCheckBox(QString::fromUtf8("保留相对路径（推荐）"));
    preserve_var->setChecked(true);
    chk_layout->addWidget(preserve_var);
    hidden_var = new QCheckBox(QString::fromUtf8("排除隐藏文件/目录"));
    hidden_var->setChecked(true);
    chk_layout->addWidget(hidden_var);
    dryrun_var = new QCheckBox(QString::fromUtf8("仅生成清单（不拷贝）"));
    chk_layout->addWidget(dryrun_var);
    skip_var = new QCheckBox(QString::fromUtf8("跳过输出目录中已有的文件"));
    skip_var->setToolTip(
        QString::fromUtf8("早先运行拷贝到这个输出目录的文件，若副本仍在、大小与修改时间都与源文件"
                          "相同，就不再拷贝"));
    chk_layout->addWidget(skip_var);
    verify_var = new QCheckBox(QString::fromUtf8("拷贝后校验"));
    verify_var->setToolTip(QString::fromUtf8(
        "拷贝时计算每个文件的哈希，移入输出目录前从磁盘读回每个拷贝比较；不一致的重新拷贝一次，"
        "仍不一致则运行失败、输出目录不变。并在清单旁写出校验文件（.xxh128），"
        "日后可用“检查拷贝”或 xxh128sum -c 检查。通常比不校验慢"));
    chk_layout->addWidget(verify_var);

    bc_box = new QWidget;
    opt_grid->addWidget(bc_box, 4, 0, 1, 3);
    QHBoxLayout* bc_layout = choice_row(bc_box);
    baseline_combo = add_choice(bc_layout, "基准子文件夹");
    _bind_combo_open_on_click(baseline_combo);
    bc_layout->addSpacing(16);
    compare_combo = add_choice(bc_layout, "对比子文件夹");
    _bind_combo_open_on_click(compare_combo);

    // In the same place as the baseline and comparison, which no mode shows with it.
    latest_box = new QWidget;
    opt_grid->addWidget(latest_box, 4, 0, 1, 3);
    QHBoxLayout* latest_layout = choice_row(latest_box);
    latest_combo = add_choice(latest_layout, "最新子文件夹");
    latest_combo->set_items({QString::fromUtf8(LATEST_AUTO)});
    latest_combo->set_value(QString::fromUtf8(LATEST_AUTO));
    latest_combo->setToolTip(
        QString::fromUtf8("与其他所有子文件夹比较的子文件夹：自动选修改时间最新的，或指定一个"));
    _bind_combo_open_on_click(latest_combo);
    latest_layout->addSpacing(16);
    latest_note = new QLabel;
    latest_note->setWordWrap(true);
    latest_layout->addWidget(latest_note, 2);

    // Status and buttons.
    main_layout->addSpacing(12);
    auto* action_box = new QWidget;
    main_layout->addWidget(action_box);
    auto* action_layout = new QHBoxLayout(action_box);
    action_layout->setContentsMargins(0, 0, 0, 0);
    status_var = new ElidedLabel(QString::fromUtf8("就绪"));
    action_layout->addWidget(status_var, 1, LEFT);
    auto* btns = new QWidget;
    action_layout->addWidget(btns, 0, RIGHT);
    auto* btns_layout = new QHBoxLayout(btns);
    btns_layout->setContentsMargins(0, 0, 0, 0);
    btns_layout->setSpacing(8);
    start_btn = button("开始");
    btns_layout->addWidget(start_btn);
    preview_btn = button("预览");
    preview_btn->setToolTip(
        QString::fromUtf8("扫描并列出将拷贝与不拷贝的文件及原因，不写入任何文件"));
    btns_layout->addWidget(preview_btn);
    cancel_btn = button("停止");
    cancel_btn->setEnabled(false);
    btns_layout->addWidget(cancel_btn);
    open_btn = button("打开输出目录");
    open_btn->setEnabled(false);
    btns_layout->addWidget(open_btn);
    check_btn = button("检查拷贝");
    check_btn->setToolTip(QString::fromUtf8(
        "按输出目录中的校验文件（增量清单_*.xxh128）重新读取每个拷贝，检查是否完好"));
    btns_layout->addWidget(check_btn);
    export_btn = button("另存清单");
    export_btn->setEnabled(false);
    btns_layout->addWidget(export_btn);

    main_layout->addSpacing(10);
    auto* progress_row = new QWidget;
    main_layout->addWidget(progress_row);
    auto* progress_layout = new QHBoxLayout(progress_row);
    progress_layout->setContentsMargins(0, 0, 0, 0);
    progress = new RunProgressBar;
    progress_layout->addWidget(progress, 1);
    pace_label = new QLabel;
    // Wide enough for any rate and time left, so the bar keeps its length while they change.
    pace_label->setFixedWidth(pace_label->fontMetrics().horizontalAdvance(
        QString::fromUtf8("9999.9 MB/秒  剩余 99:59:59")));
    pace_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    progress_layout->addWidget(pace_label);
    pace_label->hide();

    // Log. Its own always-shown scroll bar stands beside the text, scrolling it and
    // following it.
    main_layout->addSpacing(12);
    QGroupBox* log_box = add_group(main_layout, "日志", 1);
    auto* log_grid = new QGridLayout(log_box);
    log_grid->setContentsMargins(FRAME_PADDING, FRAME_PADDING, FRAME_PADDING, FRAME_PADDING);
    log_grid->setVerticalSpacing(10);
    log_grid->setRowStretch(0, 1);
    log_grid->setColumnStretch(0, 1);
    log_text = new LogView(LOG_LINES);
    log_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_grid->addWidget(log_text, 0, 0);
    auto* log_actions = new QWidget;
    log_grid->addWidget(log_actions, 1, 0, RIGHT);
    auto* log_actions_layout = new QHBoxLayout(log_actions);
    log_actions_layout->setContentsMargins(0, 0, 0, 0);
    QPushButton* clear_btn = button("清空日志");
    log_actions_layout->addWidget(clear_btn);

    QObject* context = root.get();
    QObject::connect(mode_combo, &ChoiceBox::popupAboutToOpen, context,
                     [this] { _refresh_subfolders_list(); });
    // The list offers the subfolders as they are when it opens; a choice renames the hint.
    QObject::connect(latest_combo, &ChoiceBox::popupAboutToOpen, context,
                     [this] { _refresh_subfolders_list(); });
    QObject::connect(latest_combo, &QComboBox::activated, context,
                     [this] { _refresh_subfolders_list(); });
    QObject::connect(parent_browse, &QPushButton::clicked, context, [this] { _pick_parent(); });
    QObject::connect(output_browse, &QPushButton::clicked, context, [this] { _pick_output(); });
    QObject::connect(start_btn, &QPushButton::clicked, context, [this] { _on_start(); });
    QObject::connect(preview_btn, &QPushButton::clicked, context, [this] { _on_preview(); });
    QObject::connect(cancel_btn, &QPushButton::clicked, context, [this] { _on_cancel(); });
    QObject::connect(open_btn, &QPushButton::clicked, context, [this] { _open_output(); });
    QObject::connect(check_btn, &QPushButton::clicked, context, [this] { _on_check(); });
    QObject::connect(export_btn, &QPushButton::clicked, context, [this] { _export_manifest(); });
    QObject::connect(clear_btn, &QPushButton::clicked, context, [this] { _clear_log(); });
    QObject::connect(open_job_action, &QAction::triggered, context, [this] { _open_job(); });
    QObject::connect(save_job_action, &QAction::triggered, context, [this] { _save_job(); });
    QObject::connect(job_menu, &QMenu::aboutToShow, context, [this] { _fill_recent_jobs_menu(); });

    _apply_mode_visibility();
    _show_recent_folders();
    _fill_recent_jobs_menu();
}

void App::_bind_events() {
    QObject* context = root.get();
    // The latest folder is named as soon as its mode is chosen, not at the next listing.
    QObject::connect(mode_combo, &QComboBox::activated, context, [this] {
        _apply_mode_visibility();
        if (_mode_key() == CompareMode::LATEST_VS_HISTORY) _refresh_subfolders_list();
    });
    // A pending listing of what was typed is this one: the folder is listed once.
    QObject::connect(parent_entry, &FolderEntry::focusLost, context, [this] {
        _parent_edit_timer->stop();
        _refresh_subfolders_list();
    });

    // The lists and the hint follow the parent as it is typed, once typing pauses: listing a
    // folder at every key stroke would list half-typed paths, some on slow shares.
    _parent_edit_timer = new QTimer(root.get());
    _parent_edit_timer->setSingleShot(true);
    _parent_edit_timer->setInterval(PARENT_EDIT_PAUSE_MS);
    QObject::connect(_parent_edit_timer, &QTimer::timeout, context,
                     [this] { _refresh_subfolders_list(); });
    QObject::connect(parent_entry, &QLineEdit::textEdited, _parent_edit_timer,
                     qOverload<>(&QTimer::start));
    QObject::connect(parent_entry, &FolderEntry::folderDropped, context,
                     [this] { _on_parent_dropped(); });
    QObject::connect(output_entry, &FolderEntry::folderDropped, context,
                     [this] { _on_output_dropped(); });
    // A folder chosen from the recent ones is taken as a dropped one.
    QObject::connect(parent_entry, &FolderEntry::historyChosen, context,
                     [this] { _on_parent_dropped(); });
    QObject::connect(output_entry, &FolderEntry::historyChosen, context,
                     [this] { _on_output_dropped(); });
    root->installEventFilter(new KeyCommands([this](QWidget* focus) { _on_enter(focus); },
                                             [this] { _on_escape(); }, root.get()));
}

}  // namespace quelvar
