#include "core/scan/compute_diff.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/name_key.hpp"
#include "core/ordered_jobs.hpp"
#include "core/paths.hpp"
#include "core/platform/entries.hpp"
#include "core/scan/against_reference.hpp"
#include "core/scan/content_match.hpp"
#include "core/scan/diff_messages.hpp"
#include "core/scan/folder_scan.hpp"
#include "core/scan/subfolders.hpp"
#include "core/scan/unique_names.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using namespace DiffMessage;
using scan::Pick;
using scan::Scan;

std::string name_of(const fs::path& folder) {
    return path_text(folder.filename());
}

bool is_existing_folder(const fs::path& path) {
    return platform::is_folder(path);
}

// The keys that the walked files spell in more than one way once lower-cased: texts that only
// their Unicode normalization tells apart. Keys of file names in unique-name mode, of relative
// paths otherwise. Only texts that are not ASCII can differ so, and only those are read.
std::uint64_t count_names_alike_by_normalization(const DiffExplanation& explanation,
                                                 bool by_file_name) {
    std::unordered_map<std::string, std::pair<std::string, bool>> spellings;  // key -> first, more
    for (const ExplainedFile& file : explanation.files) {
        if (file.reason == SkipReason::extension_filter) continue;
        const std::string_view text = by_file_name ? file_name_of(file.rel_path) : file.rel_path;
        if (is_ascii(text)) continue;
        std::string lowered = to_lower(text);
        std::string key = name_key(text);
        const auto [it, is_new] = spellings.try_emplace(std::move(key), lowered, false);
        if (!is_new && it->second.first != lowered) it->second.second = true;
    }
    std::uint64_t alike = 0;
    for (const auto& [key, spelling] : spellings) alike += spelling.second ? 1 : 0;
    return alike;
}

// The latest folder of a latest-vs-history run: the subfolder the options name, which must be
// one of those compared, or else the one with the newest modification time.
fs::path latest_folder_of(const std::vector<fs::path>& subfolders, const fs::path& parent,
                          const std::string& given) {
    const std::string name = trim_white_space(given);
    if (name.empty()) return *choose_latest_folder(subfolders);
    if (is_plain_folder_name(name)) {
        const fs::path named = parent / to_path(name);
        for (const fs::path& folder : subfolders) {
            if (same_path(folder, named)) return folder;
        }
    }
    throw ValueError(std::string(LATEST_INVALID));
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

// The picks in candidate order: by their folders' `rank`, then by their lower-cased keys;
// equal keys keep the order in which they were found.
std::vector<const Pick*> picks_in_order(const std::vector<Pick>& picks,
                                        const std::vector<std::size_t>& rank) {
    // Each pick with its folder's rank and sixteen bytes of its key, lower-cased, as numbers:
    // sorted by those, then each run of picks whose bytes agree sorted again by the next
    // sixteen, and so on. Most comparisons of half a million candidates end in the numbers, and
    // paths that begin alike ("DCIM/100CANON/IMG_") have their texts read a few times each
    // rather than at every comparison. A key is lower-cased already or ASCII, which `bytes_at`
    // lower-cases; the order of its bytes is the code point order of its text.
    struct Sorted {
        std::uint64_t rank;
        std::uint64_t head;
        std::uint64_t next;
        const Pick* pick;
    };
    const auto bytes_at = [](std::string_view key, std::size_t from) {
        std::uint64_t bytes = 0;
        for (std::size_t i = from; i < from + 8; ++i) {
            const auto c = i < key.size() ? static_cast<unsigned char>(ascii_lower(key[i])) : 0U;
            bytes = bytes << 8 | c;
        }
        return bytes;
    };
    const auto by_bytes = [](const Sorted& x, const Sorted& y) {
        if (x.rank != y.rank) return x.rank < y.rank;
        if (x.head != y.head) return x.head < y.head;
        return x.next < y.next;
    };
    constexpr std::size_t BYTES_PER_ROUND = 16;
    std::vector<Sorted> order;
    order.reserve(picks.size());
    for (const Pick& pick : picks) {
        order.push_back(
            {rank[pick.folder], bytes_at(pick.sort_key, 0), bytes_at(pick.sort_key, 8), &pick});
    }
    std::stable_sort(order.begin(), order.end(), by_bytes);
    // Runs of picks whose keys agree up to `offset`, some of which go on beyond it. A name holds
    // no zero byte, so keys that agree so far and end there are equal; they keep their order.
    struct Run {
        std::size_t begin;
        std::size_t end;
        std::size_t offset;
    };
    std::vector<Run> runs;
    const auto add_runs = [&](std::size_t begin, std::size_t end, std::size_t offset) {
        for (std::size_t i = begin; i < end;) {
            std::size_t longest = order[i].pick->sort_key.size();
            std::size_t j = i + 1;
            for (; j < end && !by_bytes(order[i], order[j]); ++j) {
                longest = std::max(longest, order[j].pick->sort_key.size());
            }
            if (j - i > 1 && longest > offset) runs.push_back({i, j, offset});
            i = j;
        }
    };
    add_runs(0, order.size(), BYTES_PER_ROUND);
    while (!runs.empty()) {
        const Run run = runs.back();
        runs.pop_back();
        const auto first = order.begin() + static_cast<std::ptrdiff_t>(run.begin);
        const auto last = order.begin() + static_cast<std::ptrdiff_t>(run.end);
        for (auto it = first; it != last; ++it) {
            it->head = bytes_at(it->pick->sort_key, run.offset);
            it->next = bytes_at(it->pick->sort_key, run.offset + 8);
        }
        std::stable_sort(first, last, by_bytes);
        add_runs(run.begin, run.end, run.offset + BYTES_PER_ROUND);
    }

    std::vector<const Pick*> sorted;
    sorted.reserve(order.size());
    for (const Sorted& entry : order) sorted.push_back(entry.pick);
    return sorted;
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

    const std::vector<std::string> roots = scan::native_paths(folders);
    const std::vector<const Pick*> order = picks_in_order(scan.picks, rank);
    std::vector<Candidate> candidates;
    candidates.reserve(order.size());
    for (const Pick* pick : order) {
        if (explanation != nullptr) {
            const auto row = pick_rows[static_cast<std::size_t>(pick - scan.picks.data())];
            explanation->files[row].detail = static_cast<std::uint32_t>(candidates.size());
        }
        candidates.push_back(Candidate{scan::walked_path(roots[pick->folder], pick->rel_path),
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
                   unsigned listing_threads, ListAhead list_ahead, const ContentReading& reading,
                   DiffExplanation* explanation) {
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
    const bool by_name = options.match == MatchMode::NAME;
    const bool names_too = options.match == MatchMode::NAME_AND_CONTENT;
    if (!by_name && !names_too && options.match != MatchMode::CONTENT) {
        throw ValueError(std::string(UNKNOWN_MATCH));
    }
    // Files are read on as many threads as folders are walked, and more where the walks
    // list ahead: reading waits on the disk as listing does.
    ContentReading content_reading = reading;
    content_reading.threads = std::max(threads, 1U);

    DiffResult result;
    result.compare_mode = options.compare_mode;
    result.parent_dir = path_text(parent);
    for (const fs::path& folder : subfolders) result.scanned_folders.push_back(name_of(folder));

    // The walking threads and the scan's own thread ask the caller's predicate.
    const SerialStop serial_stop(should_stop);
    std::atomic<std::size_t> failed_walk = SIZE_MAX;  // none yet
    // Walks whose results wait to be merged hold whole folders' keys: no more of them than
    // there are threads to walk.
    const InOrderLimits limits{threads, &failed_walk};
    // Made before the walks and gone after them.
    std::optional<ListingPool> pool;
    if (listing_threads > 1) pool.emplace(listing_threads, list_ahead);
    const scan::WalkSettings settings{options.exclude_hidden,  options.allowed_exts(),
                                      serial_stop.predicate(), pool ? &*pool : nullptr,
                                      explanation != nullptr,  &failed_walk};
    Scan scan;
    std::vector<fs::path> walked;           // the folders the candidates' indexes refer to
    std::vector<std::string> names;         // their names as the candidates carry them
    std::vector<std::string> walked_names;  // and as an explanation names them
    std::vector<ExplainedFolder> subfolder_times;
    if (unique_mode) {
        reject_output_in_sources(output, parent, subfolders);
        scan = by_name ? scan::scan_unique_names(subfolders, settings, threads, limits)
                       : scan::scan_unique_by_content(subfolders, settings, threads, limits,
                                                      names_too, content_reading);
        walked = subfolders;
        names = result.scanned_folders;
        walked_names = names;
    } else if (latest_mode) {
        const fs::path latest = latest_folder_of(subfolders, parent, options.latest_folder);
        result.selected_latest = name_of(latest);
        result.latest_given = !trim_white_space(options.latest_folder).empty();
        reject_output_in_sources(output, parent, subfolders);
        const fs::path latest_resolved = resolve_path(latest);
        for (const fs::path& folder : subfolders) {
            if (!same_path(resolve_path(folder), latest_resolved)) walked.push_back(folder);
        }
        walked.push_back(latest);
        const scan::AgainstReasons reasons{SkipReason::history_folder,
                                           SkipReason::path_in_other_folder};
        scan = by_name ? scan::scan_against(walked, settings, threads, limits, reasons)
                       : scan::scan_against_by_content(walked, settings, threads, limits, reasons,
                                                       names_too, content_reading);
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
        const scan::AgainstReasons reasons{SkipReason::baseline_folder,
                                           SkipReason::path_in_baseline};
        scan = by_name ? scan::scan_against(walked, settings, threads, limits, reasons)
                       : scan::scan_against_by_content(walked, settings, threads, limits, reasons,
                                                       names_too, content_reading);
        names.assign(walked.size(), compare);
        walked_names = {baseline, compare};
    } else {
        throw ValueError(std::string(UNKNOWN_MODE));
    }

    result.total_files = scan.files;
    result.considered_files = scan.files;
    result.size_warnings = std::move(scan.warnings);
    if (scan.explaining) {
        *explanation = std::move(scan.explaining->explanation);
        if (by_name) result.size_warnings = size_warnings_of(*explanation);
        explanation->names_alike_by_normalization =
            count_names_alike_by_normalization(*explanation, unique_mode);
        explanation->keys_are_paths = !unique_mode;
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
    result.content_files = scan.contents.files;
    result.content_bytes = scan.contents.bytes;
    result.cached_contents = scan.contents.cached_files;
    result.unreadable_contents = scan.contents.unreadable.count;
    result.first_unreadable_content = std::move(scan.contents.unreadable.first);
    return result;
}

}  // namespace

DiffResult compute_diff_on_threads(const Options& options, const StopPredicate& should_stop,
                                   unsigned threads, unsigned listing_threads, ListAhead list_ahead,
                                   const ContentReading& reading) {
    return compute(options, should_stop, threads, listing_threads, list_ahead, reading, nullptr);
}

ExplainedDiff explain_diff_on_threads(const Options& options, const StopPredicate& should_stop,
                                      unsigned threads, unsigned listing_threads,
                                      ListAhead list_ahead, const ContentReading& reading) {
    ExplainedDiff explained;
    explained.diff = compute(options, should_stop, threads, listing_threads, list_ahead, reading,
                             &explained.explanation);
    return explained;
}

}  // namespace quelvar
