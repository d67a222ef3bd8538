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
#include "core/incremental_core.hpp"
#include "core/listing_pool.hpp"
#include "core/ordered_tasks.hpp"
#include "core/paths.hpp"
#include "core/scan_threads.hpp"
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

// What the walks found; the texts the views point into live in `texts`.
struct Scan {
    std::uint64_t files = 0;
    std::uint64_t filtered_out = 0;
    Unreadable unreadable;
    std::vector<Pick> picks;
    std::vector<TextArena> texts;
};

struct WalkSettings {
    bool exclude_hidden;
    ExtensionFilter filter;
    StopPredicate should_stop;
    ListingPool* pool;  // lists the folders of every walk ahead, when there is one

    FileWalk walk(const fs::path& root) const {
        if (pool != nullptr) return {root, exclude_hidden, filter, should_stop, *pool};
        return IncrementalCore::_iter_files(root, exclude_hidden, filter, should_stop);
    }
};

std::string name_of(const fs::path& folder) {
    return path_text(folder.filename());
}

bool is_existing_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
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

// The stop predicate as the walking threads ask it: an abandoned scan stops every walk at
// its next directory, and the caller's predicate is asked by one thread at a time, so that
// it need not be safe for concurrent calls.
StopPredicate shared_stop(const StopPredicate& should_stop, const std::atomic<bool>& abandon,
                          std::mutex& asking) {
    return [&should_stop, &abandon, &asking] {
        if (abandon.load()) return true;
        if (!should_stop) return false;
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
    std::uint64_t filtered_out = 0;
};

FolderNames walk_names(const fs::path& folder, const WalkSettings& settings) {
    FolderNames out;
    std::unordered_map<std::string_view, std::size_t> index_of;
    std::string key;
    const std::string root = path_text(folder);
    FileWalk walk = settings.walk(folder);
    while (const WalkedFile* file = walk.next()) {
        ++out.files;
        const std::string_view rel = file->rel_path;
        const auto slash = rel.rfind('/');
        lower_into(key, slash == std::string_view::npos ? rel : rel.substr(slash + 1));
        const auto it = index_of.find(key);
        if (it == index_of.end()) {
            // A name met once in its folder needs no time: times only choose among copies
            // within one folder.
            const std::string_view stored_key = out.texts.store(key);
            index_of.emplace(stored_key, out.names.size());
            out.names.push_back({stored_key, out.texts.store(rel), FolderNames::TIME_NOT_READ});
            continue;
        }
        FolderNames::Name& name = out.names[it->second];
        if (name.mtime == FolderNames::TIME_NOT_READ) {
            name.mtime = modification_time_ns(walked_path(root, name.rel_path));
        }
        const std::int64_t mtime = walk.modification_time_ns();
        if (mtime >= name.mtime) {
            name.mtime = mtime;
            name.rel_path = out.texts.store(rel);
        }
    }
    out.unreadable = Unreadable::of(walk);
    out.filtered_out = walk.filtered_out_files();
    return out;
}

// Keys are lower-cased file names; a key found in exactly one subfolder gives a candidate,
// that folder's representative. Folders are walked concurrently and merged in their order,
// which gives the keys the order of first sight of one walk after the other.
Scan scan_unique_names(const std::vector<fs::path>& subfolders, const WalkSettings& settings,
                       unsigned threads, std::atomic<bool>& abandon) {
    struct Entry {
        std::size_t folder;
        bool in_several_folders;
        std::string_view rel_path;
    };
    std::vector<Entry> entries;  // in order of first sight
    std::unordered_map<std::string_view, std::size_t> index_of;
    Scan scan;
    // Only the texts of new keys are kept; a folder's own copies go with its result, so that
    // names found in many folders are held once.
    TextArena& kept = scan.texts.emplace_back();
    run_in_order(
        subfolders.size(), threads, abandon,
        [&](std::size_t folder) { return walk_names(subfolders[folder], settings); },
        [&](std::size_t folder, FolderNames names) {
            scan.files += names.files;
            scan.filtered_out += names.filtered_out;
            scan.unreadable.add(std::move(names.unreadable));
            for (const FolderNames::Name& name : names.names) {
                const auto it = index_of.find(name.key);
                if (it == index_of.end()) {
                    index_of.emplace(kept.store(name.key), entries.size());
                    entries.push_back({folder, false, kept.store(name.rel_path)});
                } else {
                    entries[it->second].in_several_folders = true;
                }
            }
        });
    index_of = {};
    TextArena& lowered = scan.texts.emplace_back();
    for (const Entry& entry : entries) {
        if (entry.in_several_folders) continue;
        std::string_view sort_key = entry.rel_path;
        if (!is_ascii(sort_key)) sort_key = lowered.store(to_lower(sort_key));
        scan.picks.push_back({entry.folder, entry.rel_path, sort_key});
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
    std::uint64_t filtered_out = 0;
};

FolderPaths walk_paths(const fs::path& folder, bool keep_paths, const WalkSettings& settings) {
    FolderPaths out;
    std::string key;
    FileWalk walk = settings.walk(folder);
    while (const WalkedFile* file = walk.next()) {
        ++out.files;
        lower_into(key, file->rel_path);
        out.keys.push_back(out.texts.store(key));
        if (keep_paths) out.rel_paths.push_back(out.texts.store(file->rel_path));
    }
    out.unreadable = Unreadable::of(walk);
    out.filtered_out = walk.filtered_out_files();
    return out;
}

// Candidates are the files of the last folder of `folders` whose lower-cased relative path
// occurs in none of the others.
Scan scan_against(const std::vector<fs::path>& folders, const WalkSettings& settings,
                  unsigned threads, std::atomic<bool>& abandon) {
    const std::size_t target = folders.size() - 1;
    std::unordered_set<std::string_view> reference_keys;
    Scan scan;
    run_in_order(
        folders.size(), threads, abandon,
        [&](std::size_t folder) { return walk_paths(folders[folder], folder == target, settings); },
        [&](std::size_t folder, FolderPaths paths) {
            scan.files += paths.files;
            scan.filtered_out += paths.filtered_out;
            scan.unreadable.add(std::move(paths.unreadable));
            if (folder != target) {
                // Folders of one tree tend to be alike in size: room for all at once saves
                // growing the table again and again.
                if (reference_keys.empty()) reference_keys.reserve(paths.keys.size() * target);
                reference_keys.insert(paths.keys.begin(), paths.keys.end());
            } else {
                for (std::size_t i = 0; i < paths.keys.size(); ++i) {
                    if (reference_keys.contains(paths.keys[i])) continue;
                    scan.picks.push_back({folder, paths.rel_paths[i], paths.keys[i]});
                }
            }
            scan.texts.push_back(std::move(paths.texts));
        });
    return scan;
}

// The candidates sorted by lower-cased folder name, then lower-cased relative path; equal
// keys keep the order in which they were found. `folders` are the walked folders the picks
// refer to, `names` the folder names the candidates carry.
std::vector<Candidate> sorted_candidates(const Scan& scan, const std::vector<fs::path>& folders,
                                         const std::vector<std::string>& names) {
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

DiffResult IncrementalCore::compute_diff(const Options& options, const StopPredicate& should_stop) {
    return compute_diff_on_threads(options, should_stop, default_scan_threads(),
                                   default_listing_threads());
}

DiffResult compute_diff_on_threads(const Options& options, const StopPredicate& should_stop,
                                   unsigned threads, unsigned listing_threads,
                                   ListAhead list_ahead) {
    const fs::path parent = resolve_user_path(options.parent_dir);
    const fs::path output = resolve_user_path(options.output_dir);
    if (!is_existing_folder(parent)) throw ValueError(std::string(PARENT_INVALID));

    const std::vector<fs::path> subfolders =
        IncrementalCore::compared_subfolders(parent, output, options.exclude_hidden);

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

    std::atomic<bool> abandon = false;
    std::mutex asking;
    // Made before the walks and gone after them.
    std::optional<ListingPool> pool;
    if (listing_threads > 1) pool.emplace(listing_threads, list_ahead);
    const WalkSettings settings{options.exclude_hidden, options.allowed_exts(),
                                shared_stop(should_stop, abandon, asking), pool ? &*pool : nullptr};
    Scan scan;
    std::vector<fs::path> walked;    // the folders the candidates' indexes refer to
    std::vector<std::string> names;  // their names as the candidates carry them
    if (unique_mode) {
        reject_output_in_sources(output, parent, subfolders);
        scan = scan_unique_names(subfolders, settings, threads, abandon);
        walked = subfolders;
        names = result.scanned_folders;
    } else if (latest_mode) {
        const fs::path latest = *IncrementalCore::choose_latest_folder(subfolders);
        result.selected_latest = name_of(latest);
        reject_output_in_sources(output, parent, subfolders);
        const fs::path latest_resolved = resolve_path(latest);
        for (const fs::path& folder : subfolders) {
            if (!same_path(resolve_path(folder), latest_resolved)) walked.push_back(folder);
        }
        walked.push_back(latest);
        scan = scan_against(walked, settings, threads, abandon);
        names.assign(walked.size(), result.selected_latest);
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
        scan = scan_against(walked, settings, threads, abandon);
        names.assign(walked.size(), compare);
    } else {
        throw ValueError(std::string(UNKNOWN_MODE));
    }

    result.total_files = scan.files;
    result.considered_files = scan.files;
    result.candidates = sorted_candidates(scan, walked, names);
    result.unreadable_folders = scan.unreadable.count;
    result.first_unreadable_folder = std::move(scan.unreadable.first);
    result.filtered_out_files = scan.filtered_out;
    return result;
}

}  // namespace quelvar
