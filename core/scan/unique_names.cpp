#include "core/scan/unique_names.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/name_key.hpp"
#include "core/ordered_jobs.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace quelvar::scan {
namespace {

// The distinct lower-cased file names of one folder in order of first sight, each with its
// representative there: the newest copy, and of equal times the one delivered last.
struct FolderNames {
    static constexpr std::int64_t TIME_NOT_READ = std::numeric_limits<std::int64_t>::min();
    struct Name {
        std::string_view key;
        std::string_view rel_path;
        std::int64_t mtime;  // TIME_NOT_READ until a second copy needs the comparison
    };
    std::uint64_t files = 0;
    std::vector<Name> names;
    TextArena texts;
    Unreadable unreadable;
    // When explaining: every file, and the index among them of each name's representative.
    FolderRows rows;
    std::vector<std::uint32_t> representative_rows;
    std::uint64_t filtered_out = 0;
};

FolderNames walk_names(const fs::path& folder, std::size_t index, const WalkSettings& settings) {
    FolderNames out;
    std::unordered_map<std::string_view, std::size_t> index_of;
    std::string key;
    const std::string root = path_text(folder);
    FileWalk walk = settings.walk(folder, index);
    while (const WalkedFile* file = walk.next()) {
        std::string_view rel = file->rel_path;
        platform::FileStatus status;
        if (settings.explain) {
            // Every file becomes a row, and its own time chooses among copies: one status
            // read per file instead of one time per repeated name.
            status = walk.file_status();
            rel = out.texts.store(rel);
            if (!settings.admits(rel)) {
                out.rows.rows.push_back({rel, status, NO_INDEX});
                ++out.filtered_out;  // the walk, delivering every file, counts none
                continue;
            }
        }
        ++out.files;
        const auto slash = rel.rfind('/');
        name_key_into(key, slash == std::string_view::npos ? rel : rel.substr(slash + 1));
        const auto it = index_of.find(key);
        if (it == index_of.end()) {
            // A name met once in its folder needs no time: times only choose among copies
            // within one folder.
            const std::string_view stored_key = out.texts.store(key);
            index_of.emplace(stored_key, out.names.size());
            if (settings.explain) {
                out.representative_rows.push_back(static_cast<std::uint32_t>(out.rows.rows.size()));
                out.rows.rows.push_back(
                    {rel, status, static_cast<std::uint32_t>(out.names.size())});
                out.names.push_back({stored_key, rel, status.mtime_ns});
            } else {
                out.names.push_back({stored_key, out.texts.store(rel), FolderNames::TIME_NOT_READ});
            }
            continue;
        }
        FolderNames::Name& name = out.names[it->second];
        if (name.mtime == FolderNames::TIME_NOT_READ) {
            name.mtime = modification_time_ns(walked_path(root, name.rel_path));
        }
        const std::int64_t mtime = settings.explain ? status.mtime_ns : walk.modification_time_ns();
        if (settings.explain) {
            if (mtime >= name.mtime) {
                out.representative_rows[it->second] =
                    static_cast<std::uint32_t>(out.rows.rows.size());
            }
            out.rows.rows.push_back({rel, status, static_cast<std::uint32_t>(it->second)});
        }
        if (mtime >= name.mtime) {
            name.mtime = mtime;
            name.rel_path = settings.explain ? rel : out.texts.store(rel);
        }
    }
    out.unreadable = Unreadable::of(walk);
    if (settings.explain) out.rows.end_of(walk);
    out.filtered_out += walk.filtered_out_files();
    return out;
}

// What an explanation needs to know of one key across the folders: the first two folders
// that hold it, how many do, and the smallest and largest size of its copies there.
struct KeyFolders {
    std::uint32_t first;
    std::uint32_t second = NO_INDEX;
    std::uint32_t count = 1;
    std::uint64_t smallest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t largest = 0;
    std::uint64_t files = 0;
};

// Gives every file of a unique-name explanation its verdict, once all folders are merged:
// `entry_of_file` is each file's key (NO_INDEX when the filter left it out) and
// `representative` whether it is its folder's copy of that key.
void judge_unique_names(DiffExplanation& explanation, const std::vector<KeyFolders>& keys,
                        const std::vector<std::uint32_t>& entry_of_file,
                        const std::vector<std::uint32_t>& representative_of_file) {
    for (std::size_t i = 0; i < explanation.files.size(); ++i) {
        ExplainedFile& file = explanation.files[i];
        const std::uint32_t entry = entry_of_file[i];
        if (entry == NO_INDEX) continue;  // the filter's
        const KeyFolders& key = keys[entry];
        if (key.count > 1) {
            file.reason = SkipReason::name_in_other_folders;
            file.deciding_folder = key.first != file.folder ? key.first : key.second;
            file.detail = key.count - 1;
        } else if (representative_of_file[i] != i) {
            file.reason = SkipReason::newer_copy_in_folder;
            file.detail = representative_of_file[i];
        }
    }
}

}  // namespace

// Folders are walked concurrently and merged in their order, which gives the keys the order of
// first sight of one walk after the other.
Scan scan_unique_names(const std::vector<fs::path>& subfolders, const WalkSettings& settings,
                       unsigned threads, InOrderLimits limits) {
    struct Entry {
        std::size_t folder;
        bool in_several_folders;
        std::string_view rel_path;
    };
    std::vector<Entry> entries;  // in order of first sight
    std::unordered_map<std::string_view, std::size_t> index_of;
    Scan scan;
    if (settings.explain) scan.explaining.emplace();
    // When explaining: per entry, its folders and sizes and the file of its first folder's
    // representative; per file, its entry and its folder's representative of that entry.
    std::vector<KeyFolders> key_folders;
    std::vector<std::uint32_t> entry_rows;
    std::vector<std::uint32_t> entry_of_file;
    std::vector<std::uint32_t> representative_of_file;
    std::vector<std::uint32_t> entry_of_name;
    std::vector<TextArena> file_texts;
    // Only the texts of new keys are kept; a folder's own copies go with its result, so that
    // names found in many folders are held once.
    TextArena& kept = scan.texts.emplace_back();
    run_in_order(
        subfolders.size(), threads, {},
        [&](std::size_t folder) { return walk_names(subfolders[folder], folder, settings); },
        [&](std::size_t folder, FolderNames names) {
            scan.files += names.files;
            scan.filtered_out += names.filtered_out;
            scan.unreadable.add(std::move(names.unreadable));
            const auto folder_index = static_cast<std::uint32_t>(folder);
            entry_of_name.clear();
            for (const FolderNames::Name& name : names.names) {
                const auto it = index_of.find(name.key);
                if (it == index_of.end()) {
                    entry_of_name.push_back(static_cast<std::uint32_t>(entries.size()));
                    index_of.emplace(kept.store(name.key), entries.size());
                    entries.push_back({folder, false, kept.store(name.rel_path)});
                    if (settings.explain) key_folders.push_back({folder_index});
                } else {
                    entry_of_name.push_back(static_cast<std::uint32_t>(it->second));
                    entries[it->second].in_several_folders = true;
                    if (settings.explain) {
                        KeyFolders& key = key_folders[it->second];
                        if (key.count++ == 1) key.second = folder_index;
                    }
                }
            }
            if (!scan.explaining) return;
            const std::uint32_t first =
                scan.explaining->add_rows(folder_index, subfolders.size(), names.rows);
            for (const FolderRows::Row& row : names.rows.rows) {
                if (row.key == NO_INDEX) {
                    entry_of_file.push_back(NO_INDEX);
                    representative_of_file.push_back(NO_INDEX);
                    continue;
                }
                const std::uint32_t entry = entry_of_name[row.key];
                KeyFolders& key = key_folders[entry];
                key.smallest = std::min(key.smallest, row.status.size);
                key.largest = std::max(key.largest, row.status.size);
                ++key.files;
                entry_of_file.push_back(entry);
                representative_of_file.push_back(first + names.representative_rows[row.key]);
            }
            for (std::size_t n = 0; n < names.names.size(); ++n) {
                if (entry_rows.size() <= entry_of_name[n]) {
                    entry_rows.push_back(first + names.representative_rows[n]);
                }
            }
            // The files' relative paths point into the folder's texts.
            file_texts.push_back(std::move(names.texts));
        },
        limits);
    index_of = {};
    for (TextArena& texts : file_texts) scan.texts.push_back(std::move(texts));
    TextArena& lowered = scan.texts.emplace_back();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (entry.in_several_folders) continue;
        std::string_view sort_key = entry.rel_path;
        if (!is_ascii(sort_key)) sort_key = lowered.store(to_lower(sort_key));
        scan.picks.push_back({entry.folder, entry.rel_path, sort_key});
        if (scan.explaining) scan.explaining->pick_rows.push_back(entry_rows[i]);
    }
    if (scan.explaining) {
        DiffExplanation& explanation = scan.explaining->explanation;
        judge_unique_names(explanation, key_folders, entry_of_file, representative_of_file);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const KeyFolders& key = key_folders[i];
            if (key.count < 2 || key.smallest == key.largest) continue;
            const std::string_view rel = entries[i].rel_path;
            const auto slash = rel.rfind('/');
            explanation.same_name_different_sizes.push_back(
                {std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1)),
                 key.count, key.smallest, key.largest, key.files});
        }
        for (const ExplainedFile& file : explanation.files) {
            if (file.reason != SkipReason::newer_copy_in_folder) continue;
            if (explanation.files[file.chosen_file()].size == file.size) continue;
            LeftOutFiles& left_out = explanation.newer_copies_of_other_sizes;
            if (left_out.count++ == 0) left_out.first = std::string(file.rel_path);
        }
        // By name, so that the list reads the same whatever order the folders were listed in.
        std::vector<std::string> lowered_names;
        auto& names = explanation.same_name_different_sizes;
        std::vector<std::size_t> order(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            order[i] = i;
            lowered_names.push_back(to_lower(names[i].name));
        }
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return lowered_names[a] < lowered_names[b];
        });
        std::vector<SameNameDifferentSizes> sorted;
        sorted.reserve(names.size());
        for (const std::size_t i : order) sorted.push_back(std::move(names[i]));
        names = std::move(sorted);
    }
    return scan;
}

}  // namespace quelvar::scan
