#pragma once
// Why the difference computation took or left each file: asked for by a review before a run,
// never by a run itself.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/diff.hpp"
#include "core/text_arena.hpp"

namespace quelvar {

/// Why a file the walks delivered is not copied; `none` for a file that is.
enum class SkipReason : std::uint8_t {
    none,
    name_in_other_folders,   ///< its name, ignoring letter case, occurs in other subfolders
    newer_copy_in_folder,    ///< its own subfolder holds a newer file of the same name
    path_in_other_folder,    ///< its relative path also exists in another subfolder
    history_folder,          ///< it belongs to a history folder, not to the latest one
    path_in_baseline,        ///< its relative path exists in the baseline
    baseline_folder,         ///< it belongs to the baseline, not to the compared folder
    extension_filter,        ///< the file-type filter leaves it out
    already_in_output,       ///< the output folder holds a copy from an earlier run
    same_file_elsewhere,     ///< a file of its name (or path) and bytes is in another folder
    same_content_elsewhere,  ///< a file of its bytes, whatever its name, is in another folder
    newer_same_in_folder,    ///< its own subfolder holds a newer file that is the same
};

/// Every reason, in the order summaries list them.
inline constexpr SkipReason SKIP_REASONS[] = {
    SkipReason::name_in_other_folders, SkipReason::newer_copy_in_folder,
    SkipReason::path_in_other_folder,  SkipReason::history_folder,
    SkipReason::path_in_baseline,      SkipReason::baseline_folder,
    SkipReason::same_file_elsewhere,   SkipReason::same_content_elsewhere,
    SkipReason::newer_same_in_folder,  SkipReason::extension_filter,
    SkipReason::already_in_output,
};

/// A folder index that names no folder, a candidate index that names no candidate.
inline constexpr std::uint32_t NO_INDEX = std::numeric_limits<std::uint32_t>::max();

/// One file a walk delivered, with the verdict on it. Half a million of these make a review,
/// so what only some verdicts need shares one field, `detail`, read through the accessors.
struct ExplainedFile {
    std::string_view rel_path;  ///< below its folder, "/"-separated, as the walk gave it
    std::uint64_t size = 0;     ///< in bytes, following a link; 0 when it cannot be read
    std::int64_t mtime_ns = 0;  ///< last modification, ns since the Unix epoch; 0 likewise
    std::uint32_t folder = 0;   ///< its folder: an index into `DiffExplanation::folders`
    /// The folder that decides a skip: for a name or path found elsewhere, or a file the same
    /// as one elsewhere, the first such folder in subfolder order, for the baseline the
    /// baseline, for a history file the latest folder. For a file copied by content although
    /// its name (or path) is in another folder, because the contents differ, the first such
    /// folder. Otherwise NO_INDEX.
    std::uint32_t deciding_folder = NO_INDEX;
    /// For a copied file its index among the candidates; for `name_in_other_folders` how
    /// many other subfolders hold the name; for `newer_copy_in_folder` and
    /// `newer_same_in_folder` the index among the files of the copy that is copied instead;
    /// for `same_content_elsewhere` the index among the files of the first file elsewhere
    /// that holds the same bytes; for `already_in_output` the index of that copy in
    /// `DiffExplanation::held_copies`.
    std::uint32_t detail = NO_INDEX;
    SkipReason reason = SkipReason::none;

    bool copied() const { return reason == SkipReason::none; }
    /// Its index among the candidates, or NO_INDEX for a file not copied.
    std::uint32_t candidate() const { return copied() ? detail : NO_INDEX; }
    /// How many other subfolders hold its name, or 0.
    std::uint32_t other_folders() const {
        return reason == SkipReason::name_in_other_folders ? detail : 0;
    }
    /// The index among the files of the copy copied in its stead, or NO_INDEX.
    std::uint32_t chosen_file() const {
        return reason == SkipReason::newer_copy_in_folder ||
                       reason == SkipReason::newer_same_in_folder
                   ? detail
                   : NO_INDEX;
    }
    /// The index among the files of the file elsewhere with the same bytes, or NO_INDEX.
    std::uint32_t same_file() const {
        return reason == SkipReason::same_content_elsewhere ? detail : NO_INDEX;
    }
    /// True for a file copied although its name (or path) is in another folder, because the
    /// contents differ.
    bool copied_though_named_elsewhere() const { return copied() && deciding_folder != NO_INDEX; }
    /// The index of its copy in the output folder, or NO_INDEX.
    std::uint32_t held_copy() const {
        return reason == SkipReason::already_in_output ? detail : NO_INDEX;
    }
};

/// A folder a walk went through, or a subfolder with its own modification time.
struct ExplainedFolder {
    std::string name;  ///< as the candidates name it
    std::string path;  ///< native path as walked
    std::int64_t mtime_ns = 0;
};

/// A file name found in several subfolders with more than one size: most likely different
/// files that happen to share a name (two cameras counting alike), none of which is copied.
struct SameNameDifferentSizes {
    std::string name;           ///< as first seen
    std::uint32_t folders = 0;  ///< how many subfolders hold it
    std::uint64_t smallest = 0;
    std::uint64_t largest = 0;
    std::uint64_t files = 0;  ///< how many files have the name, in all the subfolders
};

/// Files of one kind left out of a run, and the first of them in walk order.
struct LeftOutFiles {
    std::uint64_t count = 0;
    std::string first;  ///< its relative path below its folder
};

/// The explanation of one difference computation; built once, then only read. It owns the
/// texts its files' relative paths point into, so it moves but does not copy.
struct DiffExplanation {
    DiffExplanation() = default;
    DiffExplanation(DiffExplanation&&) noexcept = default;
    DiffExplanation& operator=(DiffExplanation&&) noexcept = default;
    DiffExplanation(const DiffExplanation&) = delete;
    DiffExplanation& operator=(const DiffExplanation&) = delete;
    ~DiffExplanation() = default;

    /// The walked folders, in the order they were walked.
    std::vector<ExplainedFolder> folders;
    /// Every file the walks delivered, those the file-type filter leaves out included, in
    /// walk order: folder by folder as walked, each folder's files as its walk delivered them.
    std::vector<ExplainedFile> files;
    /// Hidden files and folders passed over (a hidden folder counts once).
    std::uint64_t hidden_entries = 0;
    /// Every folder that could not be read, in walk order.
    std::vector<std::string> unreadable_folders;
    /// Unique-name mode: the names found in several subfolders with different sizes, ordered by
    /// their lower-cased text.
    std::vector<SameNameDifferentSizes> same_name_different_sizes;
    /// Unique-name mode: the files left out for a newer file of the same name in their own
    /// subfolder whose size differs from theirs (most likely different files too).
    LeftOutFiles newer_copies_of_other_sizes;
    /// Latest and baseline modes: the files left out for a file at the same relative path in
    /// a reference folder whose size differs from theirs (most likely changed files).
    LeftOutFiles same_paths_of_other_sizes;
    /// Latest-vs-history mode: every compared subfolder with its own modification time, in
    /// subfolder order; the chosen one is the result's `selected_latest`.
    std::vector<ExplainedFolder> subfolder_times;
    /// The copies from earlier runs that the output folder holds of files left out for it,
    /// as native paths.
    std::vector<std::string> held_copies;
    /// Without `--skip-existing`: how many files to copy the output folder already holds a
    /// copy of from earlier runs (they will be copied again under numbered names).
    std::uint64_t earlier_copies = 0;
    /// True when files were compared by their relative paths (latest and baseline modes),
    /// false when by their names.
    bool keys_are_paths = false;
    /// Names (in unique-name mode) or relative paths (in the other modes) that the walks met
    /// in more than one spelling which only Unicode normalization tells apart (NFC and NFD of
    /// the same text), and which the comparison therefore took for one.
    std::uint64_t names_alike_by_normalization = 0;
    /// The texts the files point into.
    std::vector<TextArena> texts;
};

/// What a run by names or paths that `explanation` explains warns of: the files it leaves out
/// by name or path, and those of them that its sizes show to be most likely different.
SizeWarnings size_warnings_of(const DiffExplanation& explanation);

/// How `file` is written for people: "" for a copied file, otherwise the reason naming the
/// folder that decides it, e.g. "文件名也在子文件夹 2024-03 中（共 3 个其他子文件夹）".
std::string skip_reason_text(const DiffExplanation& explanation, const ExplainedFile& file);

/// The reason alone, without the folder: the label of a summary's line.
std::string_view skip_reason_label(SkipReason reason);

}  // namespace quelvar
