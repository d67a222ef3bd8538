#include "core/scan/unique_names.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/name_key.hpp"
#include "core/ordered_jobs.hpp"
#include "core/paths.hpp"
#include "core/platform/file_status.hpp"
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
        std::int64_t mtime;      // TIME_NOT_READ until a second copy needs the comparison
        std::uint32_t first_at;  // the place of its first copy in the folder's walk
        std::uint32_t files;     // how many files of the folder have the name
        std::uint32_t repeated;  // without an explanation: its entry in `repeated`, or NO_INDEX
    };
    // Without an explanation: a name the folder holds more than once, with the sizes of its
    // copies, which were read with their times. `other_sizes` copies differ in size from the
    // representative, the first of them in walk order being `first_other`.
    struct Repeated {
        std::uint64_t smallest = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t largest = 0;
        std::uint64_t other_sizes = 0;
        std::string_view first_other;
        std::uint32_t first_other_at = 0;  // its place in the folder's walk
    };
    std::uint64_t files = 0;
    std::vector<Name> names;
    std::vector<Repeated> repeated;
    TextArena texts;
    Unreadable unreadable;
    // When explaining: every file, and the index among them of each name's representative.
    FolderRows rows;
    std::vector<std::uint32_t> representative_rows;
    std::uint64_t filtered_out = 0;
};

// One copy of a name its folder holds more than once: what the folder's warnings need of it.
struct Copy {
    std::uint32_t name;
    std::uint32_t at;  // its place in the folder's walk
    std::string_view rel_path;
    platform::FileStatus status;
};

// Sums up the copies of the names a folder holds more than once, choosing among them as the
// walk did: the newest, of equal times the one delivered last.
void sum_up_repeated(FolderNames& out, std::vector<Copy>& copies) {
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
        return a.name != b.name ? a.name < b.name : a.at < b.at;
    });
    for (std::size_t begin = 0; begin < copies.size();) {
        std::size_t end = begin + 1;
        std::size_t chosen = begin;
        for (; end < copies.size() && copies[end].name == copies[begin].name; ++end) {
            if (copies[end].status.mtime_ns >= copies[chosen].status.mtime_ns) chosen = end;
        }
        FolderNames::Repeated repeated;
        const std::uint64_t chosen_size = copies[chosen].status.size;
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint64_t size = copies[i].status.size;
            repeated.smallest = std::min(repeated.smallest, size);
            repeated.largest = std::max(repeated.largest, size);
            if (size == chosen_size) continue;
            if (repeated.other_sizes++ == 0) {
                repeated.first_other = copies[i].rel_path;
                repeated.first_other_at = copies[i].at;
            }
        }
        out.names[copies[begin].name].repeated = static_cast<std::uint32_t>(out.repeated.size());
        out.repeated.push_back(repeated);
        begin = end;
    }
}

FolderNames walk_names(const fs::path& folder, std::size_t index, const WalkSettings& settings) {
    FolderNames out;
    std::unordered_map<std::string_view, std::size_t> index_of;
    std::string key;
    const std::string root = path_text(folder);
    std::vector<Copy> copies;  // without an explanation: the copies of repeated names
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
        const auto at = static_cast<std::uint32_t>(out.files++);
        name_key_into(key, file_name_of(rel));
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
                out.names.push_back({stored_key, rel, status.mtime_ns, at, 1, NO_INDEX});
            } else {
                out.names.push_back({stored_key, out.texts.store(rel), FolderNames::TIME_NOT_READ,
                                     at, 1, NO_INDEX});
            }
            continue;
        }
        const auto name_index = static_cast<std::uint32_t>(it->second);
        FolderNames::Name& name = out.names[name_index];
        ++name.files;
        if (!settings.explain) {
            // The sizes come with the times: the warnings of a run tell copies of other sizes.
            if (name.mtime == FolderNames::TIME_NOT_READ) {
                const platform::FileStatus first =
                    platform::file_status(walked_path(root, name.rel_path));
                name.mtime = first.mtime_ns;
                copies.push_back({name_index, name.first_at, name.rel_path, first});
            }
            status = walk.file_status();
            rel = out.texts.store(rel);
            copies.push_back({name_index, at, rel, status});
        }
        const std::int64_t mtime = status.mtime_ns;
        if (settings.explain) {
            if (mtime >= name.mtime) {
                out.representative_rows[it->second] =
                    static_cast<std::uint32_t>(out.rows.rows.size());
            }
            out.rows.rows.push_back({rel, status, name_index});
        }
        if (mtime >= name.mtime) {
            name.mtime = mtime;
            name.rel_path = rel;
        }
    }
    out.unreadable = Unreadable::of(walk);
    if (settings.explain) out.rows.end_of(walk);
    out.filtered_out += walk.filtered_out_files();
    if (!copies.empty()) sum_up_repeated(out, copies);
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
    // Without an explanation, for the run's warnings: per entry its files and the sizes known
    // of them, the copies found in several folders whose size is still to be read, and the
    // names held more than once in a folder with copies of other sizes.
    struct EntrySizes {
        std::uint64_t files = 0;
        std::uint64_t smallest = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t largest = 0;
        bool first_unsized = false;  // its first folder's copy is its folder's only one
        void add(std::uint64_t low, std::uint64_t high) {
            smallest = std::min(smallest, low);
            largest = std::max(largest, high);
        }
    };
    struct Unsized {
        std::uint32_t entry;
        std::uint32_t folder;
        std::string_view rel_path;
    };
    struct NewerOfOtherSizes {
        std::uint32_t entry;
        std::uint32_t folder;
        std::uint32_t at;
        std::uint64_t count;
        std::string_view example;
    };
    std::vector<EntrySizes> entry_sizes;
    std::vector<Unsized> unsized;
    std::vector<NewerOfOtherSizes> newer_of_other_sizes;
    // Takes in the sizes a folder's walk read of its copies of `name`, entry `entry`.
    const auto add_sizes = [&](std::size_t entry, const FolderNames& names,
                               const FolderNames::Name& name, std::uint32_t folder) {
        EntrySizes& sizes = entry_sizes[entry];
        sizes.files += name.files;
        if (name.repeated == NO_INDEX) return false;
        const FolderNames::Repeated& repeated = names.repeated[name.repeated];
        sizes.add(repeated.smallest, repeated.largest);
        if (repeated.other_sizes > 0) {
            newer_of_other_sizes.push_back({static_cast<std::uint32_t>(entry), folder,
                                            repeated.first_other_at, repeated.other_sizes,
                                            kept.store(repeated.first_other)});
        }
        return true;
    };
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
                    if (settings.explain) {
                        key_folders.push_back({folder_index});
                    } else {
                        entry_sizes.emplace_back();
                        entry_sizes.back().first_unsized =
                            !add_sizes(entries.size() - 1, names, name, folder_index);
                    }
                } else {
                    entry_of_name.push_back(static_cast<std::uint32_t>(it->second));
                    Entry& entry = entries[it->second];
                    if (settings.explain) {
                        KeyFolders& key = key_folders[it->second];
                        if (key.count++ == 1) key.second = folder_index;
                    } else {
                        // Found in a second folder: the sizes of its copies say whether these
                        // are most likely different files.
                        const auto entry_index = static_cast<std::uint32_t>(it->second);
                        if (!entry.in_several_folders && entry_sizes[it->second].first_unsized) {
                            unsized.push_back({entry_index,
                                               static_cast<std::uint32_t>(entry.folder),
                                               entry.rel_path});
                        }
                        if (!add_sizes(it->second, names, name, folder_index)) {
                            unsized.push_back(
                                {entry_index, folder_index, kept.store(name.rel_path)});
                        }
                    }
                    entry.in_several_folders = true;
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
    if (!settings.explain) {
        const std::vector<std::string> roots = native_paths(subfolders);
        // Two sizes that differ decide a name: its copies are read until they do. First up
        // to two sizes of every name, then the rest of the names not decided yet (all of
        // whose copies may well be one file copied).
        std::vector<std::uint32_t> first_round;
        std::vector<std::uint32_t> second_round;
        {
            std::vector<std::uint8_t> planned(entries.size(), 0);
            for (std::size_t i = 0; i < unsized.size(); ++i) {
                const std::uint32_t entry = unsized[i].entry;
                const EntrySizes& known = entry_sizes[entry];
                const bool decided = known.smallest < known.largest;
                if (decided) continue;
                const int sized = (known.smallest <= known.largest ? 1 : 0) + planned[entry];
                if (sized < 2) {
                    ++planned[entry];
                    first_round.push_back(static_cast<std::uint32_t>(i));
                } else {
                    second_round.push_back(static_cast<std::uint32_t>(i));
                }
            }
        }
        const auto read_sizes = [&](const std::vector<std::uint32_t>& copies) {
            const std::vector<std::uint64_t> sizes = file_sizes(
                copies.size(),
                [&](std::size_t i) {
                    const Unsized& copy = unsized[copies[i]];
                    return walked_path(roots[copy.folder], copy.rel_path);
                },
                threads, settings.should_stop);
            for (std::size_t i = 0; i < copies.size(); ++i) {
                entry_sizes[unsized[copies[i]].entry].add(sizes[i], sizes[i]);
            }
        };
        read_sizes(first_round);
        std::erase_if(second_round, [&](std::uint32_t i) {
            const EntrySizes& known = entry_sizes[unsized[i].entry];
            return known.smallest < known.largest;
        });
        read_sizes(second_round);
        SizeWarnings& warnings = scan.warnings;
        std::string lowest;  // the example's lower-cased text
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i].in_several_folders) continue;
            const EntrySizes& sizes = entry_sizes[i];
            warnings.same_names_left_out += sizes.files;
            if (sizes.smallest == sizes.largest) continue;
            warnings.same_names_of_other_sizes += sizes.files;
            // Of the names in lower-cased order, the first, as a review lists them.
            const std::string_view name = file_name_of(entries[i].rel_path);
            std::string lowered = to_lower(name);
            if (warnings.same_names_example.empty() || lowered < lowest) {
                lowest = std::move(lowered);
                warnings.same_names_example = std::string(name);
            }
        }
        // The first in walk order: of the first folder that has any, the earliest.
        std::uint32_t example_folder = NO_INDEX;
        std::uint32_t example_at = 0;
        for (const NewerOfOtherSizes& newer : newer_of_other_sizes) {
            if (entries[newer.entry].in_several_folders) continue;
            if (example_folder == NO_INDEX ||
                (newer.folder == example_folder && newer.at < example_at)) {
                example_folder = newer.folder;
                example_at = newer.at;
                warnings.newer_copies_example = std::string(newer.example);
            }
            warnings.newer_copies_of_other_sizes += newer.count;
        }
    }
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
            explanation.same_name_different_sizes.push_back(
                {std::string(file_name_of(entries[i].rel_path)), key.count, key.smallest,
                 key.largest, key.files});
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
