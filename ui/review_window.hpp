#pragma once
// The review of a run before it starts: what it will copy, what it leaves out and why, and
// what deserves a second look.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "runner/ui_event.hpp"
#include "ui/review_table_model.hpp"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTimer;

namespace quelvar {

/// A window over one review: the warnings at the top, a summary per subfolder, the tables
/// of files to copy and files left out with a filter (in the columns chosen beside it) and
/// sorting by every column, and the buttons 开始拷贝, 导出 and 关闭. It reads the review and
/// writes nothing itself: the buttons hand their work to the callbacks. No button is the
/// default: Enter presses only the button that has the focus, and in the filter it filters.
class ReviewWindow final : public QDialog {
    Q_OBJECT

public:
    /// What the buttons do: start the reviewed run (the window closes first), save the
    /// review as CSV.
    struct Actions {
        std::function<void()> start_copy;
        std::function<void()> export_csv;
        /// Set where the review compared by names: review again, names and contents
        /// compared (the window closes first).
        std::function<void()> review_by_content;
    };

    /// The review of a run into `output_dir` (the native path its destinations begin with).
    ReviewWindow(SharedReview review, const std::string& output_dir, Actions actions,
                 QWidget* parent = nullptr);

    const SharedReview& review() const { return review_; }

    /// True while the filter hides rows, or could.
    bool is_filtered() const;

    /// The review's indexes of the files both tables show, in walk order.
    std::vector<std::uint32_t> filtered_files() const;

    QLabel* warnings = nullptr;  ///< hidden when there is nothing to warn about
    QLabel* summary = nullptr;
    QTableWidget* folder_table = nullptr;
    QLineEdit* filter_entry = nullptr;
    /// Beside the filter: the columns it looks in, one checkable action each.
    QPushButton* filter_columns_btn = nullptr;
    std::vector<QAction*> filter_column_actions;
    QTabWidget* tabs = nullptr;
    QTableView* copied_view = nullptr;
    QTableView* skipped_view = nullptr;
    ReviewTableModel* copied_model = nullptr;
    ReviewTableModel* skipped_model = nullptr;
    /// Present when names alone left out files most likely different and `review_by_content`
    /// is set.
    QPushButton* review_by_content_btn = nullptr;
    QPushButton* start_copy_btn = nullptr;
    QPushButton* export_btn = nullptr;
    QPushButton* close_btn = nullptr;

    /// Applies the filter entry's text, in the columns chosen, to both tables now, as it is
    /// applied shortly after typing stops.
    void apply_filter();

    /// The columns the filter looks in, as chosen.
    ReviewFilterColumns filter_columns() const;

private:
    void build_warnings();
    void build_folder_table(ReviewSummary totals);
    QTableView* add_table(ReviewTableModel* model);
    void update_tab_titles();

    SharedReview review_;
    Actions actions_;
    QTimer* filter_timer_ = nullptr;
};

}  // namespace quelvar
