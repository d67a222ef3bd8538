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

/// The result of one `compute_diff`; built once and then only read.
struct DiffResult {
    std::string compare_mode;
    std::string parent_dir;
    std::string selected_baseline;
    std::string selected_compare;
    std::string selected_latest;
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
};

}  // namespace quelvar
