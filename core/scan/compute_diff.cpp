#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/diff_messages.hpp"
#include "core/ordered_jobs.hpp"
#include "core/paths.hpp"
#include "core/platform/entries.hpp"
#include "core/scan/compute_diff.hpp"
#include "core/scan/diff_explanation.hpp"
#include "core/scan/file_walk.hpp"
#include "core/scan/listing_pool.hpp"
#include "core/scan/subfolders.hpp"
#include "core/scan/walk_rules.hpp"
#include "core/text.hpp"
#include "core/text_arena.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using namespace DiffMessage;

// One candidate before sorting: its folder's position among the walked folders, its relative
// path, and the text it sorts by within the folder (the relative path itself when it is
// ASCII, which the comparison lower-cases on the fly; its lower-cased form otherwise).
struct Pick {
    std::size_t folder;
    std::string_view rel_path;
    std::string_view sort_key;
};

// The folders that walks passed over because they could not be read.
struct Unreadable {
    std::uint64_t count = 0;
    std::string first;  // in walk order

    static Unreadable of(const FileWalk& walk) {
        return {walk.unreadable_folders(), walk.first_unreadable_folder()};
    }

    // Adds those of a walk that comes later in walk order.
    void add(Unreadable later) {
        if (count == 0) first = std::move(later.first);
        count += later.count;
    }
};

// What a walk delivered, file by file, for an explanation: each file's relative path, size
// and time, and its key's index in the folder's result (NO_INDEX for a file the file-type
// filter leaves out).
struct FolderRows {
    struct Row {
        std::string_view rel_path;
        platform::FileStatus status;
        std::uint32_t key;
    };
    std::vector<Row> rows;
    std::uint64_t hidden_entries = 0;
    std::vector<std::string> unreadable;

    void end_of(const FileWalk& walk) {
        hidden_entries = walk.hidden_entries();
        unreadable = walk.unreadable_folder_paths();
    }
};

// The explanation being built while the walks' results are taken in order, when one was
// asked for.
struct Explaining {
    DiffExplanation explanation;
    std::vector<std::uint32_t> pick_rows;  // the file each pick was made from

    // Adds the files of `folder`'s walk as `folder`'s, one of `folders`; returns the index of
    // its first file.
    std::uint32_t add_rows(std::uint32_t folder, std::size_t folders, FolderRows& rows) {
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
};

// What the walks found; the texts the views point into live in `texts`.
struct Scan {
    std::uint64_t files = 0;
    std::uint64_t filtered_out = 0;
    Unreadable unreadable;
    std::vector<Pick> picks;
    std::vector<TextArena> texts;
    std::optional<Explaining> explaining;
};

struct WalkSettings {
    bool exclude_hidden;
    ExtensionFilter filter;
    StopPredicate should_stop;
    ListingPool* pool;  // lists the folders of every walk ahead, when there is one
    bool explain;       // the walks also deliver the files the filter leaves out, for the rows
    // The first walk known to have failed: the walks after it end at their next folder, as
    // their results would be thrown away; those before it go on, so that the error reported
    // is always that of the first failing walk in subfolder order.
    const std::atomic<std::size_t>* failed_walk;

    // The walk of `root`, walk number `index` of the scan.
    FileWalk walk(const fs::path& root, std::size_t index) const {
        const ExtensionFilter& walk_filter = explain ? NO_FILTER : filter;
        StopPredicate stop = [this, index] {
            return failed_walk->load() < index || (should_stop && should_stop());
        };
        if (pool != nullptr) return {root, exclude_hidden, walk_filter, std::move(stop), *pool};
        return FileWalk(root, exclude_hidden, walk_filter, stop);
    }

    // Whether an explaining walk's file `rel_path` passes the filter the walk did not apply.
    bool admits(std::string_view rel_path) const {
        const auto slash = rel_path.rfind('/');
        return walk_rules::admits(
            slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1), false, filter);
    }

    static inline const ExtensionFilter NO_FILTER{};
};

std::string name_of(const fs::path& folder) {
    return path_text(folder.filename());
}

bool is_existing_folder(const fs::path& path) {
    return platform::is_folder(path);
}

// Lower-cases `text` into `out`, reusing its buffer. ASCII text lower-cases byte by byte,
// exactly as the full mapping does; only other text goes through `to_lower`.
void lower_into(std::string& out, std::string_view text) {
    out.assign(text);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            out = to_lower(text);
            return;
        }
        c = ascii_lower(c);
    }
}

// Code point order of the lower-cased texts, for a sort key that is either lower-cased
// already or ASCII (lower-casing ASCII letters again changes nothing in the former).
bool lower_less(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(ascii_lower(x)) <
               static_cast<unsigned char>(ascii_lower(y));
    });
}

// The path the walk of `root` delivers for `rel_path`: the root, then the components of the
// relative path, joined with the native separator.
std::string walked_path(const std::string& root, std::string_view rel_path) {
    std::string path;
    path.reserve(root.size() + 1 + rel_path.size());  // no slack: many of these are kept
    path.assign(root);
    append_native(path, rel_path);
    return path;
}

// The caller's stop predicate as the walking threads and the scan's own thread ask it: by
// one thread at a time, so that it need not be safe for concurrent calls.
StopPredicate shared_stop(const StopPredicate& should_stop, std::mutex& asking) {
    if (!should_stop) return {};
    return [&should_stop, &asking] {
        std::lock_guard lock(asking);
        return should_stop();
    };
}

// Copies, staging folders and run records must never land in a folder the run reads.
void reject_output_in_sources(const fs::path& output, const fs::path& parent,
                              const std::vector<fs::path>& read_folders) {
    bool inside = same_path(output, parent);
    for (const fs::path& folder : read_folders) {
        if (inside) break;
        inside = is_same_or_inside(output, resolve_path(folder));
    }
    if (inside) throw ValueError(std::string(OUTPUT_IN_SOURCES));
}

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
        lower_into(key, slash == std::string_view::npos ? rel : rel.substr(slash + 1));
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

// Keys are lower-cased file names; a key found in exactly one subfolder gives a candidate,
// that folder's representative. Folders are walked concurrently and merged in their order,
// which gives the keys the order of first sight of one walk after the other.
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
                 key.count, key.smallest, key.largest});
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

// The lower-cased relative paths of one folder, and its relative paths themselves when it is
// the folder whose files may become candidates.
struct FolderPaths {
    std::uint64_t files = 0;
    std::vector<std::string_view> keys;
    std::vector<std::string_view> rel_paths;
    TextArena texts;
    Unreadable unreadable;
    FolderRows rows;  // when explaining: every file, with the index of its key
    std::uint64_t filtered_out = 0;
};

FolderPaths walk_paths(const fs::path& folder, std::size_t index, bool keep_paths,
                       const WalkSettings& settings) {
    FolderPaths out;
    std::string key;
    FileWalk walk = settings.walk(folder, index);
    while (const WalkedFile* file = walk.next()) {
        if (settings.explain) {
            const std::string_view rel = out.texts.store(file->rel_path);
            const bool admitted = settings.admits(rel);
            out.rows.rows.push_back(
                {rel, walk.file_status(),
                 admitted ? static_cast<std::uint32_t>(out.keys.size()) : NO_INDEX});
            if (!admitted) {
                ++out.filtered_out;  // the walk, delivering every file, counts none
                continue;
            }
            ++out.files;
            // An explanation keys ASCII paths by the paths themselves, compared ignoring
            // ASCII case (FoldedKey): a second copy of every path would cost it as much
            // memory as the rows.
            out.keys.push_back(is_ascii(rel) ? rel : out.texts.store(to_lower(rel)));
            if (keep_paths) out.rel_paths.push_back(rel);
            continue;
        }
        ++out.files;
        lower_into(key, file->rel_path);
        out.keys.push_back(out.texts.store(key));
        if (keep_paths) out.rel_paths.push_back(out.texts.store(file->rel_path));
    }
    out.unreadable = Unreadable::of(walk);
    if (settings.explain) out.rows.end_of(walk);
    out.filtered_out += walk.filtered_out_files();
    return out;
}

// Hashing and equality of keys that are either ASCII paths, compared ignoring ASCII case, or
// lower-cased paths: both compare as their lower-cased forms would, since lower-cased text
// holds no ASCII capital.
struct FoldedKey {
    std::size_t operator()(std::string_view key) const noexcept {
        std::size_t hash = 14695981039346656037ULL;  // FNV-1a
        for (const char c : key) {
            hash ^= static_cast<unsigned char>(ascii_lower(c));
            hash *= 1099511628211ULL;
        }
        return hash;
    }
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(),
                          [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
    }
};

// The reference keys of an explanation, each with the first folder that holds it: a sorted
// list of hashes, each with the file whose relative path is its key, at a quarter of a hash
// table's memory; lookups come only once every reference folder has been added.
class FirstFolders {
public:
    void reserve(std::size_t keys) { entries_.reserve(keys); }

    void add(std::string_view key, std::uint32_t folder, std::uint32_t file) {
        entries_.push_back({hash_of(key), folder, file});
    }

    // Call once after the last `add`, before the first `find`.
    void seal() {
        // Of equal keys the one of the first folder comes first. Sorted in place: a stable
        // sort's buffer would cost as much as the list.
        std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.hash != b.hash ? a.hash < b.hash : a.folder < b.folder;
        });
    }

    // The first folder that holds `key`, or NO_INDEX; `files` are the explanation's files.
    std::uint32_t find(std::string_view key, const std::vector<ExplainedFile>& files) const {
        const std::uint32_t hash = hash_of(key);
        auto it =
            std::lower_bound(entries_.begin(), entries_.end(), hash,
                             [](const Entry& entry, std::uint32_t h) { return entry.hash < h; });
        for (; it != entries_.end() && it->hash == hash; ++it) {
            const std::string_view rel = files[it->file].rel_path;
            if (is_ascii(rel) ? FoldedKey{}(rel, key) : FoldedKey{}(to_lower(rel), key)) {
                return it->folder;
            }
        }
        return NO_INDEX;
    }

private:
    static std::uint32_t hash_of(std::string_view key) {
        const std::size_t hash = FoldedKey{}(key);
        return static_cast<std::uint32_t>(hash ^ (hash >> 32));
    }
    struct Entry {
        std::uint32_t hash;
        std::uint32_t folder;
        std::uint32_t file;
    };
    std::vector<Entry> entries_;
};

// How an explanation words the outcome of a comparison against reference folders: the
// reason of a reference folder's own files and of a target file found in one of them.
struct AgainstReasons {
    SkipReason reference_file;
    SkipReason found_in_reference;
};

// Candidates are the files of the last folder of `folders` whose lower-cased relative path
// occurs in none of the others.
Scan scan_against(const std::vector<fs::path>& folders, const WalkSettings& settings,
                  unsigned threads, InOrderLimits limits, AgainstReasons reasons) {
    const std::size_t target = folders.size() - 1;
    std::unordered_set<std::string_view> reference_keys;
    // When explaining, each reference key with the first folder that holds it.
    FirstFolders first_folder_of;
    Scan scan;
    if (settings.explain) scan.explaining.emplace();
    run_in_order(
        folders.size(), threads, {},
        [&](std::size_t folder) {
            return walk_paths(folders[folder], folder, folder == target, settings);
        },
        [&](std::size_t folder, FolderPaths paths) {
            scan.files += paths.files;
            scan.filtered_out += paths.filtered_out;
            scan.unreadable.add(std::move(paths.unreadable));
            const auto folder_index = static_cast<std::uint32_t>(folder);
            const std::uint32_t first_file =
                scan.explaining
                    ? scan.explaining->add_rows(folder_index, folders.size(), paths.rows)
                    : 0;
            if (folder != target) {
                if (scan.explaining) {
                    if (folder == 0) first_folder_of.reserve(paths.keys.size() * target * 9 / 8);
                    for (std::size_t i = 0; i < paths.rows.rows.size(); ++i) {
                        const std::uint32_t k = paths.rows.rows[i].key;
                        if (k == NO_INDEX) continue;
                        first_folder_of.add(paths.keys[k], folder_index,
                                            first_file + static_cast<std::uint32_t>(i));
                    }
                    for (std::size_t i = 0; i < paths.rows.rows.size(); ++i) {
                        ExplainedFile& file = scan.explaining->explanation.files[first_file + i];
                        if (file.copied()) {
                            file.reason = reasons.reference_file;
                            file.deciding_folder = static_cast<std::uint32_t>(target);
                        }
                    }
                } else {
                    // Folders of one tree tend to be alike in size: room for all at once
                    // saves growing the table again and again.
                    if (reference_keys.empty()) {
                        reference_keys.reserve(paths.keys.size() * target);
                    }
                    reference_keys.insert(paths.keys.begin(), paths.keys.end());
                }
            } else if (scan.explaining) {
                first_folder_of.seal();
                for (std::size_t i = 0; i < paths.rows.rows.size(); ++i) {
                    const std::uint32_t k = paths.rows.rows[i].key;
                    if (k == NO_INDEX) continue;  // the filter's
                    ExplainedFile& file = scan.explaining->explanation.files[first_file + i];
                    if (const std::uint32_t found =
                            first_folder_of.find(paths.keys[k], scan.explaining->explanation.files);
                        found != NO_INDEX) {
                        file.reason = reasons.found_in_reference;
                        file.deciding_folder = found;
                        continue;
                    }
                    scan.picks.push_back({folder, paths.rel_paths[k], paths.keys[k]});
                    scan.explaining->pick_rows.push_back(first_file +
                                                         static_cast<std::uint32_t>(i));
                }
            } else {
                for (std::size_t i = 0; i < paths.keys.size(); ++i) {
                    if (reference_keys.contains(paths.keys[i])) continue;
                    scan.picks.push_back({folder, paths.rel_paths[i], paths.keys[i]});
                }
            }
            scan.texts.push_back(std::move(paths.texts));
        },
        limits);
    return scan;
}

// The candidates sorted by lower-cased folder name, then lower-cased relative path; equal
// keys keep the order in which they were found. `folders` are the walked folders the picks
// refer to, `names` the folder names the candidates carry.
std::vector<Candidate> sorted_candidates(const Scan& scan, const std::vector<fs::path>& folders,
                                         const std::vector<std::string>& names,
                                         DiffExplanation* explanation,
                                         const std::vector<std::uint32_t>& pick_rows) {
    // Folders compare by their rank among the distinct lower-cased names.
    std::vector<std::string> folder_keys;
    folder_keys.reserve(names.size());
    for (const std::string& name : names) folder_keys.push_back(to_lower(name));
    std::vector<std::string> distinct = folder_keys;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::vector<std::size_t> rank;
    rank.reserve(folder_keys.size());
    for (const std::string& key : folder_keys) {
        rank.push_back(static_cast<std::size_t>(
            std::lower_bound(distinct.begin(), distinct.end(), key) - distinct.begin()));
    }

    std::vector<const Pick*> order;
    order.reserve(scan.picks.size());
    for (const Pick& pick : scan.picks) order.push_back(&pick);
    std::stable_sort(order.begin(), order.end(), [&rank](const Pick* x, const Pick* y) {
        if (rank[x->folder] != rank[y->folder]) return rank[x->folder] < rank[y->folder];
        return lower_less(x->sort_key, y->sort_key);
    });

    std::vector<std::string> roots;
    roots.reserve(folders.size());
    for (const fs::path& folder : folders) roots.push_back(path_text(folder));
    std::vector<Candidate> candidates;
    candidates.reserve(order.size());
    for (const Pick* pick : order) {
        if (explanation != nullptr) {
            const auto row = pick_rows[static_cast<std::size_t>(pick - scan.picks.data())];
            explanation->files[row].detail = static_cast<std::uint32_t>(candidates.size());
        }
        candidates.push_back(Candidate{walked_path(roots[pick->folder], pick->rel_path),
                                       names[pick->folder], std::string(pick->rel_path)});
    }
    return candidates;
}

}  // namespace

unsigned default_scan_threads() noexcept {
    // Walks wait on the disk more than they compute: even one core gains from a second
    // thread, and beyond four the disk rather than the threads sets the pace.
    return std::clamp(std::thread::hardware_concurrency(), 2U, 4U);
}

unsigned default_listing_threads() noexcept {
    return 8;
}

DiffResult compute_diff(const Options& options, const StopPredicate& should_stop) {
    return compute_diff_on_threads(options, should_stop, default_scan_threads(),
                                   default_listing_threads());
}

namespace {

DiffResult compute(const Options& options, const StopPredicate& should_stop, unsigned threads,
                   unsigned listing_threads, ListAhead list_ahead, DiffExplanation* explanation) {
    const fs::path parent = resolve_user_path(options.parent_dir);
    const fs::path output = resolve_user_path(options.output_dir);
    if (!is_existing_folder(parent)) throw ValueError(std::string(PARENT_INVALID));

    const std::vector<fs::path> subfolders =
        compared_subfolders(parent, output, options.exclude_hidden);

    const std::string& mode = options.compare_mode;
    const bool unique_mode = mode == CompareMode::UNIQUE_NAME;
    const bool latest_mode = mode == CompareMode::LATEST_VS_HISTORY;
    const bool baseline_mode = mode == CompareMode::BASELINE_VS_COMPARE;
    if ((unique_mode || latest_mode) && subfolders.size() < 2) {
        throw ValueError(std::string(TOO_FEW_FOLDERS));
    }

    DiffResult result;
    result.compare_mode = options.compare_mode;
    result.parent_dir = path_text(parent);
    for (const fs::path& folder : subfolders) result.scanned_folders.push_back(name_of(folder));

    std::mutex asking;
    std::atomic<std::size_t> failed_walk = SIZE_MAX;  // none yet
    // Walks whose results wait to be merged hold whole folders' keys: no more of them than
    // there are threads to walk.
    const InOrderLimits limits{threads, &failed_walk};
    // Made before the walks and gone after them.
    std::optional<ListingPool> pool;
    if (listing_threads > 1) pool.emplace(listing_threads, list_ahead);
    const WalkSettings settings{options.exclude_hidden,           options.allowed_exts(),
                                shared_stop(should_stop, asking), pool ? &*pool : nullptr,
                                explanation != nullptr,           &failed_walk};
    Scan scan;
    std::vector<fs::path> walked;           // the folders the candidates' indexes refer to
    std::vector<std::string> names;         // their names as the candidates carry them
    std::vector<std::string> walked_names;  // and as an explanation names them
    std::vector<ExplainedFolder> subfolder_times;
    if (unique_mode) {
        reject_output_in_sources(output, parent, subfolders);
        scan = scan_unique_names(subfolders, settings, threads, limits);
        walked = subfolders;
        names = result.scanned_folders;
        walked_names = names;
    } else if (latest_mode) {
        const fs::path latest = *choose_latest_folder(subfolders);
        result.selected_latest = name_of(latest);
        reject_output_in_sources(output, parent, subfolders);
        const fs::path latest_resolved = resolve_path(latest);
        for (const fs::path& folder : subfolders) {
            if (!same_path(resolve_path(folder), latest_resolved)) walked.push_back(folder);
        }
        walked.push_back(latest);
        scan = scan_against(walked, settings, threads, limits,
                            {SkipReason::history_folder, SkipReason::path_in_other_folder});
        names.assign(walked.size(), result.selected_latest);
        for (const fs::path& folder : walked) walked_names.push_back(name_of(folder));
        if (explanation != nullptr) {
            for (const fs::path& folder : subfolders) {
                subfolder_times.push_back(
                    {name_of(folder), path_text(folder), modification_time_ns(folder)});
            }
        }
    } else if (baseline_mode) {
        const std::string baseline = trim_white_space(options.baseline_folder);
        const std::string compare = trim_white_space(options.compare_folder);
        if (baseline.empty() || compare.empty()) throw ValueError(std::string(NAMES_MISSING));
        if (baseline == compare) throw ValueError(std::string(NAMES_EQUAL));
        // Only a plain folder name may be joined to the parent: "../x" or an absolute
        // path would reach folders outside it.
        const fs::path baseline_path = parent / to_path(baseline);
        const fs::path compare_path = parent / to_path(compare);
        if (!is_plain_folder_name(baseline) || !is_existing_folder(baseline_path)) {
            throw ValueError(std::string(BASELINE_INVALID));
        }
        if (!is_plain_folder_name(compare) || !is_existing_folder(compare_path)) {
            throw ValueError(std::string(COMPARE_INVALID));
        }
        result.selected_baseline = baseline;
        result.selected_compare = compare;
        reject_output_in_sources(output, parent, {baseline_path, compare_path});
        walked = {baseline_path, compare_path};
        scan = scan_against(walked, settings, threads, limits,
                            {SkipReason::baseline_folder, SkipReason::path_in_baseline});
        names.assign(walked.size(), compare);
        walked_names = {baseline, compare};
    } else {
        throw ValueError(std::string(UNKNOWN_MODE));
    }

    result.total_files = scan.files;
    result.considered_files = scan.files;
    if (scan.explaining) {
        *explanation = std::move(scan.explaining->explanation);
        explanation->subfolder_times = std::move(subfolder_times);
        for (std::size_t i = 0; i < walked.size(); ++i) {
            explanation->folders.push_back({walked_names[i], path_text(walked[i]), 0});
        }
    }
    static const std::vector<std::uint32_t> no_rows;
    result.candidates = sorted_candidates(scan, walked, names, explanation,
                                          scan.explaining ? scan.explaining->pick_rows : no_rows);
    result.unreadable_folders = scan.unreadable.count;
    result.first_unreadable_folder = std::move(scan.unreadable.first);
    if (explanation != nullptr) explanation->texts = std::move(scan.texts);
    result.filtered_out_files = scan.filtered_out;
    return result;
}

}  // namespace

DiffResult compute_diff_on_threads(const Options& options, const StopPredicate& should_stop,
                                   unsigned threads, unsigned listing_threads,
                                   ListAhead list_ahead) {
    return compute(options, should_stop, threads, listing_threads, list_ahead, nullptr);
}

ExplainedDiff explain_diff_on_threads(const Options& options, const StopPredicate& should_stop,
                                      unsigned threads, unsigned listing_threads,
                                      ListAhead list_ahead) {
    ExplainedDiff explained;
    explained.diff =
        compute(options, should_stop, threads, listing_threads, list_ahead, &explained.explanation);
    return explained;
}

}  // namespace quelvar
