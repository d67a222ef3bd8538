#pragma once
// The result of the difference computation.

#include <cstdint>
#include <string>
#include <vector>

namespace quelvar {

/// One incremental file.
struct Candidate {
    std::string source_path;  ///< native path as walked: resolved parent / folder / rel_path
    std::string
        source_folder;     ///< the subfolder's name (the trimmed compare name in baseline mode)
    std::string rel_path;  ///< path below that subfolder, "/"-separated, letter case as listed
};

/// What a comparison by names or paths leaves out although the sizes say that the files are
/// most likely different: what a run warns of, whether it was reviewed first or not. Counts of
/// files; each example the first of its kind (names in lower-cased order, paths in walk order).
struct SizeWarnings {
    /// Unique-name mode: files left out because their name is in another subfolder too...
    std::uint64_t same_names_left_out = 0;
    /// ...and of those, the files whose name comes in more than one size; one such name.
    std::uint64_t same_names_of_other_sizes = 0;
    std::string same_names_example{};
    /// Unique-name mode: files left out for a newer file of their name in their own subfolder
    /// whose size differs from theirs; the relative path of one.
    std::uint64_t newer_copies_of_other_sizes = 0;
    std::string newer_copies_example{};
    /// Latest and baseline modes: files left out because their relative path is in a reference
    /// folder...
    std::uint64_t same_paths_left_out = 0;
    /// ...and of those, the files whose size differs from the file there; the relative path of
    /// one.
    std::uint64_t same_paths_of_other_sizes = 0;
    std::string same_paths_example{};

    /// True when a run has something to warn of.
    bool any() const noexcept {
        return same_names_of_other_sizes > 0 || newer_copies_of_other_sizes > 0 ||
               same_paths_of_other_sizes > 0;
    }
    bool operator==(const SizeWarnings&) const = default;
};

/// The result of one `compute_diff`; built once and then only read.
struct DiffResult {
    std::string compare_mode;
    std::string parent_dir;
    std::string selected_baseline;
    std::string selected_compare;
    std::string selected_latest;
    /// Latest-vs-history mode: true when the options named the latest folder, false when the
    /// subfolders' modification times chose it.
    bool latest_given = false;
    std::vector<std::string> scanned_folders;
    std::uint64_t total_files = 0;
    std::uint64_t considered_files = 0;
    std::vector<Candidate> candidates;
    /// Folders the walks passed over because they could not be read; the run went on.
    std::uint64_t unreadable_folders = 0;
    /// The native path of the first of them in the order of the walks, or "".
    std::string first_unreadable_folder;
    /// Files the walks left out because the extension filter refused them (hidden files not
    /// counted): when `total_files` is 0, they tell a filter that took everything.
    std::uint64_t filtered_out_files = 0;
    /// When files are compared by content: the files whose contents were needed (those that
    /// share a size, and with names a key, with a file they are compared with), their bytes in
    /// all, and how many of them the hash cache knew, so that they were not read.
    std::uint64_t content_files = 0;
    std::uint64_t content_bytes = 0;
    std::uint64_t cached_contents = 0;
    /// Files whose contents could not be read: each matched no other by content.
    std::uint64_t unreadable_contents = 0;
    /// The native path of the first of them in walk order, or "".
    std::string first_unreadable_content;
    /// When files are matched by names or paths alone: the files left out that are most
    /// likely different all the same.
    SizeWarnings size_warnings;
};

}  // namespace quelvar
