#include "ui/review_table_model.hpp"

#include <algorithm>
#include <functional>
#include <string_view>

#include "core/free_space.hpp"
#include "core/text.hpp"
#include "ui/qt_text.hpp"

namespace quelvar {
namespace {

// Code point order, ASCII letters ignoring case: the order people expect of names, at the
// cost of a byte comparison (the Core's full lower-casing per comparison would make sorting
// half a million rows take seconds).
bool folded_less(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(ascii_lower(x)) <
               static_cast<unsigned char>(ascii_lower(y));
    });
}

// Whether `hay` holds `needle`, a lower-cased text, ASCII letters of `hay` ignoring case.
bool folded_contains(std::string_view hay, const std::string& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                       [](char h, char n) { return ascii_lower(h) == n; }) != hay.end();
}

}  // namespace

ReviewTableModel::ReviewTableModel(SharedReview review, Kind kind, QObject* parent)
    : QAbstractTableModel(parent), review_(std::move(review)), kind_(kind) {
    const DiffExplanation& explanation = review_->explanation;
    std::vector<std::uint32_t> by_name(explanation.folders.size());
    for (std::uint32_t i = 0; i < by_name.size(); ++i) by_name[i] = i;
    std::stable_sort(by_name.begin(), by_name.end(), [&](std::uint32_t a, std::uint32_t b) {
        return folded_less(explanation.folders[a].name, explanation.folders[b].name);
    });
    folder_rank_.resize(by_name.size());
    for (std::uint32_t rank = 0; rank < by_name.size(); ++rank) folder_rank_[by_name[rank]] = rank;

    for (std::uint32_t i = 0; i < explanation.files.size(); ++i) {
        if (explanation.files[i].copied() == (kind_ == Kind::copied)) sorted_.push_back(i);
    }
    view_ = sorted_;
}

int ReviewTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(view_.size());
}

int ReviewTableModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return kind_ == Kind::copied ? COPIED_DESTINATION + 1 : SKIPPED_REASON + 1;
}

std::string ReviewTableModel::cell_text(std::uint32_t file_index, int column) const {
    const DiffExplanation& explanation = review_->explanation;
    const ExplainedFile& file = explanation.files[file_index];
    switch (column) {
        case COPIED_FOLDER:
            return explanation.folders[file.folder].name;
        case COPIED_PATH:
            return std::string(file.rel_path);
        case COPIED_SIZE:
            return format_size(file.size);
        default:
            break;
    }
    if (kind_ == Kind::skipped) return skip_reason_text(explanation, file);
    if (column == COPIED_TIME) return format_file_time(file.mtime_ns);
    return file.candidate < review_->destinations.size() ? review_->destinations[file.candidate]
                                                         : std::string();
}

QVariant ReviewTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(view_.size())) return {};
    const std::uint32_t file = view_[static_cast<std::size_t>(index.row())];
    if (role == Qt::TextAlignmentRole) {
        if (index.column() == COPIED_SIZE) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    if (role == Qt::ToolTipRole && index.column() == COPIED_SIZE) {
        return QString::number(review_->explanation.files[file].size) + QString::fromUtf8(" 字节");
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    return qt_text(to_valid_utf8(cell_text(file, index.column())));
}

QVariant ReviewTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const COPIED[] = {"子文件夹", "相对路径", "大小", "修改时间", "目标位置"};
    static const char* const SKIPPED[] = {"子文件夹", "相对路径", "大小", "原因"};
    if (section < 0 || section >= columnCount()) return {};
    return QString::fromUtf8(kind_ == Kind::copied ? COPIED[section] : SKIPPED[section]);
}

void ReviewTableModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columnCount()) {
        // No column: walk order.
        beginResetModel();
        std::sort(sorted_.begin(), sorted_.end());
        refilter();
        endResetModel();
        return;
    }
    const DiffExplanation& explanation = review_->explanation;
    const auto& files = explanation.files;
    const auto by_path = [&](std::uint32_t a, std::uint32_t b) {
        return folded_less(files[a].rel_path, files[b].rel_path);
    };
    const auto by_folder = [&](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t x = folder_rank_[files[a].folder];
        const std::uint32_t y = folder_rank_[files[b].folder];
        return x != y ? x < y : by_path(a, b);
    };
    std::function<bool(std::uint32_t, std::uint32_t)> less;
    switch (column) {
        case COPIED_FOLDER:
            less = by_folder;
            break;
        case COPIED_PATH:
            less = by_path;
            break;
        case COPIED_SIZE:
            less = [&](std::uint32_t a, std::uint32_t b) { return files[a].size < files[b].size; };
            break;
        default:
            if (kind_ == Kind::skipped) {
                // Grouped by reason, then by the folder that decides it.
                less = [&](std::uint32_t a, std::uint32_t b) {
                    if (files[a].reason != files[b].reason)
                        return files[a].reason < files[b].reason;
                    const auto rank = [&](std::uint32_t folder) {
                        return folder < folder_rank_.size() ? folder_rank_[folder] : 0U;
                    };
                    const std::uint32_t x = rank(files[a].deciding_folder);
                    const std::uint32_t y = rank(files[b].deciding_folder);
                    return x != y ? x < y : by_folder(a, b);
                };
            } else if (column == COPIED_TIME) {
                less = [&](std::uint32_t a, std::uint32_t b) {
                    return files[a].mtime_ns < files[b].mtime_ns;
                };
            } else {
                const auto& destinations = review_->destinations;
                less = [&](std::uint32_t a, std::uint32_t b) {
                    return folded_less(destinations[files[a].candidate],
                                       destinations[files[b].candidate]);
                };
            }
            break;
    }
    beginResetModel();
    if (order == Qt::AscendingOrder) {
        std::stable_sort(sorted_.begin(), sorted_.end(), less);
    } else {
        std::stable_sort(sorted_.begin(), sorted_.end(),
                         [&less](std::uint32_t a, std::uint32_t b) { return less(b, a); });
    }
    refilter();
    endResetModel();
}

bool ReviewTableModel::matches(std::uint32_t file_index, const std::string& needle) const {
    const DiffExplanation& explanation = review_->explanation;
    const ExplainedFile& file = explanation.files[file_index];
    if (folded_contains(file.rel_path, needle) ||
        folded_contains(explanation.folders[file.folder].name, needle)) {
        return true;
    }
    if (kind_ == Kind::copied) {
        return file.candidate < review_->destinations.size() &&
               folded_contains(review_->destinations[file.candidate], needle);
    }
    return folded_contains(skip_reason_text(explanation, file), needle);
}

void ReviewTableModel::refilter() {
    if (filter_.empty()) {
        view_ = sorted_;
        return;
    }
    view_.clear();
    for (const std::uint32_t file : sorted_) {
        if (matches(file, filter_)) view_.push_back(file);
    }
}

void ReviewTableModel::set_filter(const QString& text) {
    std::string needle = to_lower(trim_white_space(std_text(text)));
    if (needle == filter_) return;
    beginResetModel();
    filter_ = std::move(needle);
    refilter();
    endResetModel();
}

}  // namespace quelvar
