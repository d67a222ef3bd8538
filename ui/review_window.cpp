/*
 * Builds the preview dialog of a review: warnings on top, totals and a per-folder table below
 * them, then a filter row over two tabs of files, and the buttons that hand control back through
 * the caller's `Actions`. The constructor creates the widgets in layout order and fills the parts
 * that never change, while the two file tables read the shared review through their models. Typing
 * restarts a timer, and the timer, Enter or a changed column choice leads to `apply_filter`, which
 * updates both models and then the tab titles. `filtered_files` gives the resulting selection as
 * indexes into the review.
 */
#include "ui/review_window.hpp"

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/scan/review.hpp"
#include "core/text.hpp"
#include "runner/run_texts.hpp"
#include "ui/key_commands.hpp"
#include "ui/qt_text.hpp"

namespace quelvar {
namespace {

// Counted from the last change of the text: changes at 0, 150 and 300 ms lead to one filtering, at
// 500 ms.
constexpr int FILTER_DELAY_MS = 200;
// Marks the latest folder of a latest-vs-history review where folders are listed.
constexpr const char* LATEST_MARK = "（最新）";
// Names listed in a warning before "等"; the tool tip holds more.
constexpr std::size_t NAMES_IN_WARNING = 8;
constexpr std::size_t NAMES_IN_TOOL_TIP = 200;

// The columns the filter can look in, in the order the tables show them.
struct FilterColumnChoice {
    const char* label;
    // A pointer to member, so that one entry serves both to read a column's default and to write
    // the user's choice.
    bool ReviewFilterColumns::*chosen;
};
// The order also ties this array to `filter_column_actions`: the constructor adds one action per
// entry, and `filter_columns` matches the two by position.
constexpr FilterColumnChoice FILTER_COLUMN_CHOICES[] = {
    {"子文件夹", &ReviewFilterColumns::folder},
    {"相对路径", &ReviewFilterColumns::path},
    {"大小", &ReviewFilterColumns::size},
    {"修改时间", &ReviewFilterColumns::time},
    {"目标位置", &ReviewFilterColumns::destination},
    {"原因", &ReviewFilterColumns::reason},
};

std::string count_text(std::uint64_t count) {
    return std::to_string(count);
}

// "label n；label n" of the reasons that occur in `counts`.
std::string reasons_text(const ReviewCounts& counts) {
    std::string text;
    // The counts are indexed by the enum's numeric value, while SKIP_REASONS sets the order of the
    // text. Counts of 3, 0 and 2 give two parts joined by one "；"; with no skipped file the text
    // is empty.
    for (const SkipReason reason : SKIP_REASONS) {
        const std::uint64_t count = counts.skipped[static_cast<std::size_t>(reason)];
        if (count == 0) continue;
        if (!text.empty()) text += "；";
        text += std::string(skip_reason_label(reason)) + " " + count_text(count);
    }
    return text;
}

// A file name may hold bytes that are not UTF-8, so it is made valid before it joins the UTF-8
// text.
std::string same_name_text(const SameNameDifferentSizes& name) {
    return to_valid_utf8(name.name) + "（" + count_text(name.folders) + " 个子文件夹，" +
           format_size(name.smallest) + "–" + format_size(name.largest) + "）";
}

// The first `limit` texts of `items`, joined by "、", with "等" when some are left out.
template <typename Items, typename Text>
std::string listing(const Items& items, std::size_t limit, const Text& text_of) {
    std::string text;
    for (std::size_t i = 0; i < items.size() && i < limit; ++i) {
        if (i > 0) text += "、";
        text += text_of(items[i]);
    }
    // Only a list longer than the limit gets the mark: with a limit of 8, eight items are listed
    // plainly and nine show eight names and " 等". No items give empty text.
    if (items.size() > limit) text += " 等";
    return text;
}

// The caller passes the new item to `setItem`, which makes the table its owner.
QTableWidgetItem* cell(const std::string& text, bool number = false) {
    auto* item = new QTableWidgetItem(qt_text(to_valid_utf8(text)));
    // These flags replace the default ones, which include editing, so the cell can be selected but
    // not changed.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

}  // namespace

ReviewWindow::ReviewWindow(SharedReview review, const std::string& output_dir, Actions actions,
                           QWidget* parent)
    : QDialog(parent), review_(std::move(review)), actions_(std::move(actions)) {
    setWindowTitle(QString::fromUtf8("预览"));
    setSizeGripEnabled(true);
    resize(1000, 720);
    auto* layout = new QVBoxLayout(this);

    warnings = new QLabel;
    // Folder and file names appear in this text; as plain text, a name that looks like markup is
    // shown literally.
    warnings->setTextFormat(Qt::PlainText);
    warnings->setWordWrap(true);
    warnings->setFrameShape(QFrame::StyledPanel);
    warnings->setMargin(8);
    warnings->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Adding the label to the layout gives it this dialog as parent. That must come before
    // `build_warnings`, whose `setVisible(true)` would open a label without a parent as a window
    // of its own.
    layout->addWidget(warnings);
    build_warnings();

    const ReviewSummary totals = summarize_review(review_->explanation);
    summary =
        new QLabel(qt_text("将拷贝 " + count_text(totals.total.copied_files) + " 个文件，共 " +
                           format_size(totals.total.copied_bytes) + "；不拷贝 " +
                           count_text(totals.total.skipped_files()) + " 个文件"));
    layout->addWidget(summary);
    folder_table = new QTableWidget;
    layout->addWidget(folder_table);
    // The totals go in as a copy, which `build_folder_table` is free to reorder.
    build_folder_table(totals);

    auto* filter_row = new QHBoxLayout;
    filter_row->addWidget(new QLabel(QString::fromUtf8("筛选")));
    filter_entry = new QLineEdit;
    filter_entry->setPlaceholderText(QString::fromUtf8("输入要查找的文字，在右侧选定的列中查找"));
    filter_entry->setClearButtonEnabled(true);
    filter_row->addWidget(filter_entry, 1);
    filter_columns_btn = new QPushButton(QString::fromUtf8("查找的列"));
    filter_columns_btn->setToolTip(
        QString::fromUtf8("筛选在勾选的列中查找；“原因”会提到其他子文件夹，默认不查找"));
    // `setMenu` does not take ownership, so the button is made the menu's parent here.
    auto* columns_menu = new QMenu(filter_columns_btn);
    const ReviewFilterColumns defaults;
    for (const FilterColumnChoice& choice : FILTER_COLUMN_CHOICES) {
        QAction* action = columns_menu->addAction(QString::fromUtf8(choice.label));
        action->setCheckable(true);
        action->setChecked(defaults.*choice.chosen);
        // Connected only after the default check mark is set. Otherwise `setChecked` would already
        // call `apply_filter`, which needs the timer, the models and the tabs created further
        // down.
        connect(action, &QAction::toggled, this, [this] { apply_filter(); });
        filter_column_actions.push_back(action);
    }
    filter_columns_btn->setMenu(columns_menu);
    filter_row->addWidget(filter_columns_btn);
    layout->addLayout(filter_row);

    tabs = new QTabWidget;
    // The dialog is the parent of both models because a view does not own the model it is given.
    copied_model = new ReviewTableModel(review_, ReviewTableModel::Kind::copied, output_dir, this);
    skipped_model =
        new ReviewTableModel(review_, ReviewTableModel::Kind::skipped, output_dir, this);
    // The order of these two calls fixes the tab indexes, 0 for copied and 1 for skipped, that
    // `update_tab_titles` uses.
    copied_view = add_table(copied_model);
    skipped_view = add_table(skipped_model);
    update_tab_titles();
    // The stretch gives the file tables the height left over when the window grows.
    layout->addWidget(tabs, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    start_copy_btn = new QPushButton(QString::fromUtf8("开始拷贝"));
    export_btn = new QPushButton(QString::fromUtf8("导出"));
    close_btn = new QPushButton(QString::fromUtf8("关闭"));
    // Offered where names alone leave out files that are most likely different.
    if (actions_.review_by_content && review_->diff.size_warnings.any()) {
        review_by_content_btn = new QPushButton(qt_text(REVIEW_BY_CONTENT_TEXT));
        review_by_content_btn->setToolTip(qt_text(REVIEW_BY_CONTENT_TIP));
        buttons->addWidget(review_by_content_btn);
    }
    buttons->addWidget(start_copy_btn);
    buttons->addWidget(export_btn);
    buttons->addWidget(close_btn);
    layout->addLayout(buttons);
    // A run without candidates has nothing to copy.
    start_copy_btn->setEnabled(!review_->diff.candidates.empty());
    // The real copy starts only when 开始拷贝 itself is pressed: a dialog's default button
    // would take an Enter meant for the filter or a table. Without one, a button takes Enter
    // only while it has the focus.
    auto* press_on_enter = new PressOnEnter(this);
    for (QPushButton* button :
         {filter_columns_btn, review_by_content_btn, start_copy_btn, export_btn, close_btn}) {
        // The button for a review by content is not offered in every preview, so its entry can be
        // null.
        if (button == nullptr) continue;
        // Push buttons inside a QDialog are auto-default unless told otherwise, so this is needed
        // for each one.
        button->setAutoDefault(false);
        button->installEventFilter(press_on_enter);
    }

    filter_timer_ = new QTimer(this);
    // Single-shot, so a pause in typing filters once. Starting a timer that is already running
    // begins its interval again, which is how further typing postpones the filtering.
    filter_timer_->setSingleShot(true);
    filter_timer_->setInterval(FILTER_DELAY_MS);
    connect(filter_timer_, &QTimer::timeout, this, [this] { apply_filter(); });
    // Filtering half a million rows takes a moment: once typing pauses, not per key.
    connect(filter_entry, &QLineEdit::textChanged, filter_timer_,
            static_cast<void (QTimer::*)()>(&QTimer::start));
    // Enter filters at once; `apply_filter` also stops the timer, so the same text is not filtered
    // a second time.
    connect(filter_entry, &QLineEdit::returnPressed, this, [this] { apply_filter(); });
    connect(start_copy_btn, &QPushButton::clicked, this, [this] {
        // The preview is closed before the action is called, so the copy does not start with this
        // window still open.
        close();
        if (actions_.start_copy) actions_.start_copy();
    });
    connect(export_btn, &QPushButton::clicked, this, [this] {
        // Exporting leaves the window open, with its filter and sorting as they are. An action
        // that was not given makes the press do nothing.
        if (actions_.export_csv) actions_.export_csv();
    });
    connect(close_btn, &QPushButton::clicked, this, &QDialog::close);
    if (review_by_content_btn != nullptr) {
        connect(review_by_content_btn, &QPushButton::clicked, this, [this] {
            close();
            // Called without a check because the button exists only when this action was given.
            actions_.review_by_content();
        });
    }
}

// Collects the warnings and notes as lines in a fixed order, the size warnings first and the
// hidden entries last, and joins them into the one label. Each part adds a line only when it has
// something to report, and the label is hidden when none does.
void ReviewWindow::build_warnings() {
    const Review& review = *review_;
    const DiffExplanation& explanation = review.explanation;
    std::vector<std::string> lines = size_warning_lines(review.diff.size_warnings);
    if (const auto& names = explanation.same_name_different_sizes; !names.empty()) {
        warnings->setToolTip(qt_text(listing(names, NAMES_IN_TOOL_TIP, same_name_text)));
    }
    if (review.diff.unreadable_contents > 0) {
        lines.push_back(unreadable_contents_text(review.diff.unreadable_contents,
                                                 review.diff.first_unreadable_content));
    }
    if (explanation.names_alike_by_normalization > 0) {
        lines.push_back(
            names_alike_by_normalization_text(explanation.names_alike_by_normalization));
    }
    if (explanation.earlier_copies > 0) {
        lines.push_back(earlier_copies_warning(explanation.earlier_copies));
    }
    if (const auto& folders = explanation.unreadable_folders; !folders.empty()) {
        // The count covers every unreadable folder, though only the first names are listed: with
        // 12 folders the line says 12, names eight and ends in " 等".
        lines.push_back("警告：" + count_text(folders.size()) +
                        " 个目录无法读取，已跳过，其中的文件没有参与比较，结果可能不准确：" +
                        listing(folders, NAMES_IN_WARNING,
                                [](const std::string& path) { return to_valid_utf8(path); }));
    }
    // The name is empty when the review chose no latest folder; the list of folder times is then
    // left out.
    if (const std::string& latest = review.diff.selected_latest; !latest.empty()) {
        std::string line =
            "最新子文件夹：" + to_valid_utf8(latest) +
            std::string(review.diff.latest_given ? LATEST_GIVEN_MARK
                                                 : "（按子文件夹自身的修改时间选出）") +
            "。各子文件夹的修改时间：";
        // The chosen one first, marked, then the others in their order.
        std::vector<const ExplainedFolder*> folders;
        // The pointers refer to entries of the review, which `review_` keeps alive. With folders
        // a, b, c and c the latest, the result is c, a, b.
        for (const ExplainedFolder& folder : explanation.subfolder_times) {
            if (folder.name == latest)
                folders.insert(folders.begin(), &folder);
            else
                folders.push_back(&folder);
        }
        bool first = true;
        for (const ExplainedFolder* folder : folders) {
            if (!first) line += "；";
            first = false;
            line += to_valid_utf8(folder->name) + (folder->name == latest ? LATEST_MARK : "") +
                    " " + format_file_time(folder->mtime_ns);
        }
        lines.push_back(std::move(line));
        // The note is worked out against the current time, and empty text means there is nothing
        // to add.
        if (std::string note = latest_order_note(review.diff, explanation, std::time(nullptr));
            !note.empty()) {
            lines.push_back(std::move(note));
        }
    }
    if (explanation.hidden_entries > 0) {
        lines.push_back("已跳过隐藏文件/目录 " + count_text(explanation.hidden_entries) + " 个");
    }
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += "\n";
        text += line;
    }
    warnings->setText(qt_text(text));
    warnings->setVisible(!lines.empty());
}

// Takes the totals by value because it moves the latest folder's entry to the front and adds the
// mark to its name.
void ReviewWindow::build_folder_table(ReviewSummary totals) {
    // In latest-vs-history mode the latest folder, walked last, leads, marked.
    if (const std::string& latest = review_->diff.selected_latest;
        !latest.empty() && !totals.folders.empty()) {
        FolderReviewCounts chosen = std::move(totals.folders.back());
        // The moved-from last entry is removed before the insertion, so the number of folders, and
        // with it the row count, stays the same.
        totals.folders.pop_back();
        chosen.name += LATEST_MARK;
        totals.folders.insert(totals.folders.begin(), std::move(chosen));
    }
    // The column count comes before the labels, since labels are set only for columns that exist.
    folder_table->setColumnCount(5);
    folder_table->setHorizontalHeaderLabels(
        {QString::fromUtf8("子文件夹"), QString::fromUtf8("拷贝"), QString::fromUtf8("拷贝大小"),
         QString::fromUtf8("不拷贝"), QString::fromUtf8("不拷贝的原因")});
    // The rows must exist before `setItem` can place cells in them.
    folder_table->setRowCount(static_cast<int>(totals.folders.size()));
    for (int row = 0; row < folder_table->rowCount(); ++row) {
        const FolderReviewCounts& folder = totals.folders[static_cast<std::size_t>(row)];
        folder_table->setItem(row, 0, cell(folder.name));
        folder_table->setItem(row, 1, cell(count_text(folder.counts.copied_files), true));
        folder_table->setItem(row, 2, cell(format_size(folder.counts.copied_bytes), true));
        folder_table->setItem(row, 3, cell(count_text(folder.counts.skipped_files()), true));
        folder_table->setItem(row, 4, cell(reasons_text(folder.counts)));
    }
    folder_table->verticalHeader()->hide();
    folder_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    folder_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // The table is only for reading, so Tab passes over it on the way to the filter and the file
    // tables.
    folder_table->setFocusPolicy(Qt::NoFocus);
    folder_table->horizontalHeader()->setStretchLastSection(true);
    // Measures the cells, so it has to follow the loop that fills them.
    folder_table->resizeColumnsToContents();
    folder_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A few rows at most take room from the file tables; more scroll.
    const int rows = std::min(folder_table->rowCount(), 5);
    // Header, rows, both frame edges and 2 spare pixels. With a font 14 pixels high a row takes
    // 20, so three folders get 60 pixels for rows, while five or more get 100.
    folder_table->setMaximumHeight(folder_table->horizontalHeader()->height() +
                                   rows * folder_table->verticalHeader()->defaultSectionSize() +
                                   2 * folder_table->frameWidth() + 2);
}

QTableView* ReviewWindow::add_table(ReviewTableModel* model) {
    auto* view = new QTableView;
    view->setModel(model);
    // Without wrapping, a long path stays on one line and fits the fixed row height.
    view->setWordWrap(false);
    // Cutting in the middle keeps both the start of a path and the file name at its end visible.
    view->setTextElideMode(Qt::ElideMiddle);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setAlternatingRowColors(true);
    view->verticalHeader()->hide();
    // Rows of one height, never measured: the view then costs the same for any number.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    QHeaderView* header = view->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    // These four columns have the same indexes in both tables, so the COPIED_ constants also fit
    // the skipped files' view.
    header->resizeSection(ReviewTableModel::COPIED_FOLDER, 140);
    header->resizeSection(ReviewTableModel::COPIED_PATH, 280);
    header->resizeSection(ReviewTableModel::COPIED_SIZE, 80);
    header->resizeSection(ReviewTableModel::COPIED_TIME, 150);
    // Walk order until a column is chosen.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    // Turning sorting on sorts at once by the header's current indicator, so the indicator has to
    // be cleared beforehand.
    view->setSortingEnabled(true);
    tabs->addTab(view, QString());  // titled by update_tab_titles
    return view;
}

void ReviewWindow::update_tab_titles() {
    const auto title = [](const char* name, const ReviewTableModel* model) {
        const auto shown = static_cast<std::size_t>(model->rowCount());
        std::string text = std::string(name) + "（";
        // With 12 of 340 rows shown the title ends in "（12/340）". When all rows are shown, even
        // under a filter, it is just "（340）".
        if (shown != model->total_rows()) text += count_text(shown) + "/";
        return qt_text(text + count_text(model->total_rows()) + "）");
    };
    tabs->setTabText(0, title("将拷贝", copied_model));
    tabs->setTabText(1, title("不拷贝", skipped_model));
}

ReviewFilterColumns ReviewWindow::filter_columns() const {
    ReviewFilterColumns columns;
    for (std::size_t i = 0; i < filter_column_actions.size(); ++i) {
        // Position i means the same column in both lists, so neither may be reordered or extended
        // alone.
        columns.*FILTER_COLUMN_CHOICES[i].chosen = filter_column_actions[i]->isChecked();
    }
    return columns;
}

// Every way of filtering ends here: the timer, Enter and a changed column. Stopping the timer
// first drops a filtering still pending, as this one already uses the latest text. The titles come
// last because they read the row counts of both models.
void ReviewWindow::apply_filter() {
    filter_timer_->stop();
    const ReviewFilterColumns columns = filter_columns();
    copied_model->set_filter(filter_entry->text(), columns);
    skipped_model->set_filter(filter_entry->text(), columns);
    update_tab_titles();
}

bool ReviewWindow::is_filtered() const {
    return copied_model->is_filtered() || skipped_model->is_filtered();
}

// Merges the rows shown in both tables. Each model lists its rows in the order the user sorted
// them, so the merged indexes are sorted again: copied 7, 2 and skipped 5 give 2, 5, 7, whatever
// the tables' sorting. Without a filter the result holds the files of both tables in full.
std::vector<std::uint32_t> ReviewWindow::filtered_files() const {
    std::vector<std::uint32_t> files = copied_model->shown_files();
    const std::vector<std::uint32_t>& skipped = skipped_model->shown_files();
    files.insert(files.end(), skipped.begin(), skipped.end());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace quelvar
