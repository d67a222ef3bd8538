/*
 * Presents the files of one kind, copied or left out, of a shared review as a flat table that is
 * sorted and filtered without an item per row. The constructor picks the file indexes into
 * sorted_; sort() reorders that list, and refilter() derives view_ from it. Row numbers from Qt
 * are positions in view_, and each value there is an index into the review's files, from which
 * data() builds cell text on demand. A change to either list after construction must sit between
 * beginResetModel() and endResetModel(), because views hold rows of the old list.
 */
#include "ui/review_table_model.hpp"

#include <algorithm>
#include <string_view>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "ui/qt_text.hpp"

namespace quelvar {
namespace {

// Code point order, ASCII letters ignoring case: the order people expect of names, at the
// cost of a byte comparison (the Core's full lower-casing per comparison would make sorting
// half a million rows take seconds).
bool folded_less(std::string_view a, std::string_view b) {
    // Bytes compare as unsigned, since a signed char would put the bytes of non-ASCII UTF-8
    // characters before ASCII. A text that is the start of another sorts first, so "ab" comes
    // before "ABC".
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(ascii_lower(x)) <
               static_cast<unsigned char>(ascii_lower(y));
    });
}

// Eight bytes of `text` from `from`, ASCII letters lower-cased, as a number that orders like
// the bytes themselves; past its end the text is padded with zeros, which sort first as a
// shorter text does.
std::uint64_t folded_prefix(std::string_view text, std::size_t from) {
    std::uint64_t prefix = 0;
    // The first byte ends up highest, which makes number order equal byte order: "Ab" from 0 gives
    // 0x6162000000000000. A ten-byte text read from 8 yields its last two bytes and six zeros, and
    // a start past the end yields 0.
    for (std::size_t i = from; i < from + 8; ++i) {
        const auto byte =
            i < text.size() ? static_cast<unsigned char>(ascii_lower(text[i])) : std::uint8_t{0};
        prefix = (prefix << 8) | byte;
    }
    return prefix;
}

// Rows sorted by a text of each: the texts and their first sixteen bytes are laid out side by side
// first, so that most comparisons read two numbers instead of following two pointers into the
// texts.
template <typename TextOf>
void stable_sort_by_text(std::vector<std::uint32_t>& rows, bool descending, const TextOf& text_of) {
    // The key keeps only a view of the text, so text_of must return a view into storage that
    // outlives the sort, not into a temporary.
    struct Key {
        std::uint64_t head;
        std::uint64_t next;
        std::string_view text;
        std::uint32_t row;
    };
    std::vector<Key> keys;
    keys.reserve(rows.size());
    for (const std::uint32_t row : rows) {
        const std::string_view text = text_of(row);
        keys.push_back({folded_prefix(text, 0), folded_prefix(text, 8), text, row});
    }
    const auto less = [](const Key& a, const Key& b) {
        if (a.head != b.head) return a.head < b.head;
        if (a.next != b.next) return a.next < b.next;
        return folded_less(a.text, b.text);
    };
    // Descending swaps the arguments instead of reversing the result: equal keys keep their
    // earlier order both ways, and the comparison stays a strict ordering, which its negation
    // would not be.
    if (descending) {
        std::stable_sort(keys.begin(), keys.end(),
                         [&less](const Key& a, const Key& b) { return less(b, a); });
    } else {
        std::stable_sort(keys.begin(), keys.end(), less);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) rows[i] = keys[i].row;
}

// Whether `hay` holds `needle`, a lower-cased text, ASCII letters of `hay` ignoring case.
bool folded_contains(std::string_view hay, const std::string& needle) {
    // Only the hay side is folded, so an upper-case ASCII letter in needle would never match.
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                       [](char h, char n) { return ascii_lower(h) == n; }) != hay.end();
}

}  // namespace

ReviewTableModel::ReviewTableModel(SharedReview review, Kind kind, std::string output_dir,
                                   QObject* parent)
    : QAbstractTableModel(parent), review_(std::move(review)), kind_(kind) {
    // The closing separator keeps a sibling folder from counting as inside: "/out" becomes
    // "/out/", which is no prefix of "/output/a". An empty output_dir leaves the prefix empty, and
    // destinations are then shown whole.
    if (!output_dir.empty()) {
        output_prefix_ = std::move(output_dir);
        if (!is_path_separator(output_prefix_.back())) output_prefix_.push_back(NATIVE_SEPARATOR);
    }
    const DiffExplanation& explanation = review_->explanation;
    // Sorting the names once lets later sorts compare folders as integers. by_name maps rank to
    // folder and folder_rank_ is its inverse: names c, a, B give by_name 1, 2, 0 and folder_rank_
    // 2, 0, 1.
    std::vector<std::uint32_t> by_name(explanation.folders.size());
    for (std::uint32_t i = 0; i < by_name.size(); ++i) by_name[i] = i;
    std::stable_sort(by_name.begin(), by_name.end(), [&](std::uint32_t a, std::uint32_t b) {
        return folded_less(explanation.folders[a].name, explanation.folders[b].name);
    });
    folder_rank_.resize(by_name.size());
    for (std::uint32_t rank = 0; rank < by_name.size(); ++rank) folder_rank_[by_name[rank]] = rank;

    // Indexes go in ascending, so the list starts in walk order, and a file belongs to exactly one
    // of the two kinds.
    for (std::uint32_t i = 0; i < explanation.files.size(); ++i) {
        if (explanation.files[i].copied() == (kind_ == Kind::copied)) sorted_.push_back(i);
    }
    if (kind_ == Kind::copied) {
        has_notes_ = std::any_of(sorted_.begin(), sorted_.end(), [&](std::uint32_t i) {
            return explanation.files[i].copied_though_named_elsewhere();
        });
    }
    view_ = sorted_;
}

int ReviewTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(view_.size());
}

int ReviewTableModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    if (kind_ == Kind::skipped) return SKIPPED_REASON + 1;
    return has_notes_ ? COPIED_NOTE + 1 : COPIED_DESTINATION + 1;
}

std::string_view ReviewTableModel::destination(std::uint32_t file_index) const {
    const std::uint32_t candidate = review_->explanation.files[file_index].candidate();
    if (candidate >= review_->destinations.size()) return {};
    return review_->destinations[candidate];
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
        case COPIED_TIME:
            return format_file_time(file.mtime_ns);
        default:
            break;
    }
    // Column 4 means the reason in one table and the destination in the other, so kind_ is asked
    // before the column number. A copied file's note comes from the same text function as a
    // reason.
    if (kind_ == Kind::skipped || column == COPIED_NOTE) {
        return skip_reason_text(explanation, file);
    }
    return std::string(shown_destination(file_index));
}

// Below the output folder: the whole path would lose its middle, where the folder that tells
// one copy from another stands.
std::string_view ReviewTableModel::shown_destination(std::uint32_t file_index) const {
    // With the prefix "/out/", "/out/a/b.txt" is shown as "a/b.txt"; a destination elsewhere stays
    // whole.
    const std::string_view whole = destination(file_index);
    if (!output_prefix_.empty() && whole.starts_with(output_prefix_)) {
        return whole.substr(output_prefix_.size());
    }
    return whole;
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
    if (role == Qt::ToolTipRole && kind_ == Kind::copied && index.column() == COPIED_DESTINATION) {
        return qt_text(to_valid_utf8(destination(file)));
    }
    // The remaining tool tips repeat the cell's text, which lets a text cut short by a narrow
    // column be read in full.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    return qt_text(to_valid_utf8(cell_text(file, index.column())));
}

QVariant ReviewTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const COPIED[] = {"子文件夹", "相对路径", "大小",
                                         "修改时间", "目标位置", "说明"};
    static const char* const SKIPPED[] = {"子文件夹", "相对路径", "大小", "修改时间", "原因"};
    // The bound is the current column count, so section 5 of a copied table without notes gets no
    // header even though COPIED has six texts.
    if (section < 0 || section >= columnCount()) return {};
    return QString::fromUtf8(kind_ == Kind::copied ? COPIED[section] : SKIPPED[section]);
}

void ReviewTableModel::sort(int column, Qt::SortOrder order) {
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
    const auto rank = [&](std::uint32_t folder) {
        // An index outside the folder list ranks as 0 instead of reading past the end of
        // folder_rank_.
        return folder < folder_rank_.size() ? folder_rank_[folder] : 0U;
    };
    // Grouped by reason, then by the folder that decides it.
    const auto by_reason = [&](std::uint32_t a, std::uint32_t b) {
        if (files[a].reason != files[b].reason) return files[a].reason < files[b].reason;
        const std::uint32_t x = rank(files[a].deciding_folder);
        const std::uint32_t y = rank(files[b].deciding_folder);
        return x != y ? x < y : by_folder(a, b);
    };
    const auto& destinations = review_->destinations;
    beginResetModel();
    // Each comparison is inlined: half a million rows are sorted in well under a second.
    const auto sort_by = [&](const auto& less) {
        // Stable, and run on the current order: rows with equal keys stay as the previous sort
        // left them. Sorting by folder and then by size leaves files of equal size in folder
        // order.
        if (order == Qt::AscendingOrder) {
            std::stable_sort(sorted_.begin(), sorted_.end(), less);
        } else {
            std::stable_sort(sorted_.begin(), sorted_.end(),
                             [&less](std::uint32_t a, std::uint32_t b) { return less(b, a); });
        }
    };
    if (column < 0 || column >= columnCount()) {
        std::sort(sorted_.begin(), sorted_.end());  // no column: walk order
    } else if (column == COPIED_FOLDER) {
        sort_by(by_folder);
    } else if (column == COPIED_PATH) {
        stable_sort_by_text(sorted_, order == Qt::DescendingOrder,
                            [&](std::uint32_t row) { return files[row].rel_path; });
    } else if (column == COPIED_SIZE) {
        sort_by([&](std::uint32_t a, std::uint32_t b) { return files[a].size < files[b].size; });
    } else if (column == COPIED_TIME) {
        sort_by([&](std::uint32_t a, std::uint32_t b) {
            return files[a].mtime_ns < files[b].mtime_ns;
        });
    } else if (kind_ == Kind::skipped) {
        sort_by(by_reason);
    } else if (column == COPIED_NOTE) {
        sort_by([&](std::uint32_t a, std::uint32_t b) {
            return files[a].copied_though_named_elsewhere() <
                   files[b].copied_though_named_elsewhere();
        });
    } else {
        // Only COPIED_DESTINATION gets here. Whole destinations are compared, and those that share
        // their first sixteen bytes, as below a long output folder, take the full comparison.
        stable_sort_by_text(sorted_, order == Qt::DescendingOrder, [&](std::uint32_t row) {
            return std::string_view(destinations[files[row].candidate()]);
        });
    }
    // view_ is rebuilt from the new order before endResetModel(), when views start reading again.
    refilter();
    endResetModel();
}

bool ReviewTableModel::matches(std::uint32_t file_index, const std::string& needle) const {
    const DiffExplanation& explanation = review_->explanation;
    const ExplainedFile& file = explanation.files[file_index];
    const ReviewFilterColumns& in = filter_columns_;
    // The column flag is tested before each text is made, so a size or time is formatted only when
    // its column is chosen.
    if ((in.folder && folded_contains(explanation.folders[file.folder].name, needle)) ||
        (in.path && folded_contains(file.rel_path, needle)) ||
        (in.size && folded_contains(format_size(file.size), needle)) ||
        (in.time && folded_contains(format_file_time(file.mtime_ns), needle))) {
        return true;
    }
    if (kind_ == Kind::copied) {
        // A copied file's note is searched under the reason flag, and only when the file has one.
        if (in.reason && file.copied_though_named_elsewhere() &&
            folded_contains(skip_reason_text(explanation, file), needle)) {
            return true;
        }
        // The shortened text is searched, so typing part of the output folder's own path does not
        // by itself match every row.
        return in.destination && folded_contains(shown_destination(file_index), needle);
    }
    return in.reason && folded_contains(skip_reason_text(explanation, file), needle);
}

void ReviewTableModel::refilter() {
    if (filter_.empty()) {
        view_ = sorted_;
        return;
    }
    view_.clear();
    // Walking sorted_ in order keeps the current sorting, so a filter change needs no new sort.
    for (const std::uint32_t file : sorted_) {
        if (matches(file, filter_)) view_.push_back(file);
    }
}

void ReviewTableModel::set_filter(const QString& text, const ReviewFilterColumns& columns) {
    // Trimming and lower-casing here give folded_contains() the needle it expects: " Report "
    // becomes "report", and blanks alone become empty, which shows every row.
    std::string needle = to_lower(trim_white_space(std_text(text)));
    // An unchanged filter returns before the reset, which would make the views drop their
    // selection.
    if (needle == filter_ && columns == filter_columns_) return;
    beginResetModel();
    filter_ = std::move(needle);
    filter_columns_ = columns;
    refilter();
    endResetModel();
}

}  // namespace quelvar
