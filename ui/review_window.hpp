#pragma once
// The review of a run before it starts: what it will copy, what it leaves out and why, and
// what deserves a second look.

#include <functional>

#include <QDialog>

#include "runner/ui_event.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTimer;

namespace quelvar {

class ReviewTableModel;

/// A window over one review: the warnings at the top, a summary per subfolder, the tables
/// of files to copy and files left out with a filter and sorting by every column, and the
/// buttons 开始拷贝, 导出 and 关闭. It reads the review and writes nothing itself: the
/// buttons hand their work to the callbacks.
class ReviewWindow final : public QDialog {
    Q_OBJECT

public:
    /// What the buttons do: start the reviewed run (the window closes first), save the
    /// review as CSV.
    struct Actions {
        std::function<void()> start_copy;
        std::function<void()> export_csv;
    };

    ReviewWindow(SharedReview review, Actions actions, QWidget* parent = nullptr);

    const SharedReview& review() const { return review_; }

    QLabel* warnings = nullptr;  ///< hidden when there is nothing to warn about
    QLabel* summary = nullptr;
    QTableWidget* folder_table = nullptr;
    QLineEdit* filter_entry = nullptr;
    QTabWidget* tabs = nullptr;
    QTableView* copied_view = nullptr;
    QTableView* skipped_view = nullptr;
    ReviewTableModel* copied_model = nullptr;
    ReviewTableModel* skipped_model = nullptr;
    QPushButton* start_copy_btn = nullptr;
    QPushButton* export_btn = nullptr;
    QPushButton* close_btn = nullptr;

    /// Applies the filter entry's text to both tables now, as it is applied shortly after
    /// typing stops.
    void apply_filter();

private:
    void build_warnings();
    void build_folder_table(const ReviewSummary& totals);
    QTableView* add_table(ReviewTableModel* model);
    void update_tab_titles();

    SharedReview review_;
    Actions actions_;
    QTimer* filter_timer_ = nullptr;
};

}  // namespace quelvar
