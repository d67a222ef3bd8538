#pragma once
// One table of a review, the files it copies or the files it leaves out, read straight from
// the Core's review: no item per row, so half a million rows cost little more than their
// indexes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractTableModel>

#include "runner/ui_event.hpp"

namespace quelvar {

/// The columns a filter looks in; a column that a table lacks is passed over. Sizes and
/// times are left out at first, as is the reason, which names other folders: a folder's
/// name typed as the filter then keeps that folder's own files.
struct ReviewFilterColumns {
    bool folder = true;
    bool path = true;
    bool size = false;
    bool time = false;
    bool destination = true;
    bool reason = false;

    bool operator==(const ReviewFilterColumns&) const = default;
};

/// The rows of one kind of a review's files, filtered and sorted in place.
class ReviewTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    /// Which files a table shows.
    enum class Kind { copied, skipped };

    /// The columns of the copied files' table, then of the skipped files' table: the first
    /// four are the same in both.
    /// COPIED_NOTE is there only when a copy carries a note (its name is elsewhere, its
    /// contents differ: a review that compared contents).
    enum CopiedColumn {
        COPIED_FOLDER,
        COPIED_PATH,
        COPIED_SIZE,
        COPIED_TIME,
        COPIED_DESTINATION,
        COPIED_NOTE
    };
    enum SkippedColumn { SKIPPED_FOLDER, SKIPPED_PATH, SKIPPED_SIZE, SKIPPED_TIME, SKIPPED_REASON };

    /// The files of `review` of `kind`, in walk order. Destinations below `output_dir` (a
    /// native path) are shown relative to it, whole in their tool tip.
    ReviewTableModel(SharedReview review, Kind kind, std::string output_dir = {},
                     QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    /// Sorts by `column` (sizes and times by value, texts ignoring ASCII letter case); rows
    /// with equal keys keep walk order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    /// Shows only the rows that hold `text` in one of `columns` as the table shows them,
    /// ignoring letter case; empty text shows every row.
    void set_filter(const QString& text, const ReviewFilterColumns& columns = {});

    /// True while a filter hides rows, or could.
    bool is_filtered() const { return !filter_.empty(); }

    /// The review's indexes of the rows shown, in the current order.
    const std::vector<std::uint32_t>& shown_files() const { return view_; }

    /// How many rows of this kind there are, filtered or not.
    std::size_t total_rows() const { return sorted_.size(); }

    /// The review's index of the file shown in `row`.
    std::uint32_t file_at(int row) const { return view_[static_cast<std::size_t>(row)]; }

private:
    std::string cell_text(std::uint32_t file, int column) const;
    bool has_notes_ = false;
    std::string_view destination(std::uint32_t file) const;
    std::string_view shown_destination(std::uint32_t file) const;
    bool matches(std::uint32_t file, const std::string& needle) const;
    void refilter();

    SharedReview review_;
    Kind kind_;
    std::string output_prefix_;               // "<output_dir><separator>", or empty
    std::vector<std::uint32_t> folder_rank_;  // each folder's place among the lower-cased names
    std::vector<std::uint32_t> sorted_;       // every row of this kind, in the current order
    std::vector<std::uint32_t> view_;         // those that pass the filter
    std::string filter_;                      // lower-cased
    ReviewFilterColumns filter_columns_;
};

}  // namespace quelvar
