#include "core/scan/folder_scan.hpp"

#include <algorithm>
#include <utility>

#include "core/ordered_jobs.hpp"
#include "core/paths.hpp"
#include "core/platform/file_status.hpp"
#include "core/scan/walk_rules.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace quelvar::scan {

Unreadable Unreadable::of(const FileWalk& walk) {
    return {walk.unreadable_folders(), walk.first_unreadable_folder()};
}

void Unreadable::add(Unreadable later) {
    if (count == 0) first = std::move(later.first);
    count += later.count;
}

void FolderRows::end_of(const FileWalk& walk) {
    hidden_entries = walk.hidden_entries();
    unreadable = walk.unreadable_folder_paths();
}

// Moves the paths out of `rows.unreadable`, so the same `rows` must not be added twice. With 100
// rows in the first folder that has any, and 4 folders, room is reserved for 400 + 25 files.
std::uint32_t Explaining::add_rows(std::uint32_t folder, std::size_t folders, FolderRows& rows) {
    const auto first = static_cast<std::uint32_t>(explanation.files.size());
    if (first == 0) {
        // Folders of one tree tend to be alike in size: room for all at once spares the
        // copies, and the peak of old and new room, of growing the list step by step.
        explanation.files.reserve(rows.rows.size() * folders + rows.rows.size() / 4);
    }
    for (const FolderRows::Row& row : rows.rows) {
        ExplainedFile file;
        file.rel_path = row.rel_path;
        file.size = row.status.size;
        file.mtime_ns = row.status.mtime_ns;
        file.folder = folder;
        if (row.key == NO_INDEX) file.reason = SkipReason::extension_filter;
        explanation.files.push_back(file);
    }
    explanation.hidden_entries += rows.hidden_entries;
    for (std::string& path : rows.unreadable) {
        explanation.unreadable_folders.push_back(std::move(path));
    }
    return first;
}

// The stop predicate captures `this`, so the settings must stay in place while the walk is in use.
// With walk 2 marked as failed, walk 3 stops because 2 < 3, while walks 0 to 2 go on.
FileWalk WalkSettings::walk(const fs::path& root, std::size_t index) const {
    static const ExtensionFilter NO_FILTER{};
    const ExtensionFilter& walk_filter = explain ? NO_FILTER : filter;
    StopPredicate stop = [this, index] {
        return failed_walk->load() < index || (should_stop && should_stop());
    };
    if (pool != nullptr) return {root, exclude_hidden, walk_filter, std::move(stop), *pool};
    return FileWalk(root, exclude_hidden, walk_filter, stop);
}

bool WalkSettings::admits(std::string_view rel_path) const {
    return walk_rules::admits(file_name_of(rel_path), false, filter);
}

std::string walked_path(const std::string& root, std::string_view rel_path) {
    std::string path;
    path.reserve(root.size() + 1 + rel_path.size());  // no slack: many of these are kept
    path.assign(root);
    append_native(path, rel_path);
    return path;
}

std::vector<std::uint64_t> file_sizes(std::size_t count,
                                      const std::function<std::string(std::size_t)>& path_of,
                                      unsigned threads, const StopPredicate& should_stop) {
    // A batch is worth a thread's handoff; several batches per thread keep a slow share's
    // requests in flight.
    constexpr std::size_t BATCH = 256;
    std::vector<std::uint64_t> sizes(count, 0);
    run_batches(batch_ends(count, BATCH), std::max(threads, 1U), should_stop,
                [&](std::size_t i) { sizes[i] = platform::file_status(path_of(i)).size; });
    return sizes;
}

std::vector<std::string> native_paths(const std::vector<fs::path>& folders) {
    std::vector<std::string> texts;
    texts.reserve(folders.size());
    for (const fs::path& folder : folders) texts.push_back(path_text(folder));
    return texts;
}

}  // namespace quelvar::scan
