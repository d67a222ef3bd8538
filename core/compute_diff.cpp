#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/incremental_core.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

constexpr std::string_view PARENT_INVALID = "父文件夹不存在或不是目录";
constexpr std::string_view TOO_FEW_FOLDERS = "需要至少 2 个子文件夹进行比较";
constexpr std::string_view NAMES_MISSING = "请在界面中选择基准文件夹与对比文件夹";
constexpr std::string_view NAMES_EQUAL = "基准文件夹与对比文件夹不能相同";
constexpr std::string_view BASELINE_INVALID = "基准文件夹无效";
constexpr std::string_view COMPARE_INVALID = "对比文件夹无效";
constexpr std::string_view UNKNOWN_MODE = "未知比较模式";
constexpr std::string_view OUTPUT_IN_SOURCES =
    "输出目录不能是父文件夹本身，也不能位于参与比较的子文件夹内";

// A candidate with its sort key computed once.
struct Found {
    std::string folder_key;
    std::string rel_key;
    Candidate candidate;
};

struct Scan {
    std::uint64_t files = 0;
    std::vector<Found> found;
};

struct WalkSettings {
    bool exclude_hidden;
    ExtensionFilter filter;
    const StopPredicate& should_stop;

    FileWalk walk(const fs::path& root) const {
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

// Keys are lower-cased file names; the representative is the newest copy, and of equal
// times the one delivered last.
Scan scan_unique_names(const std::vector<fs::path>& subfolders, const WalkSettings& settings) {
    struct Entry {
        std::size_t folder;
        bool in_several_folders;
        std::int64_t mtime;
        std::string path;
        std::string rel_path;
    };
    std::vector<Entry> entries;  // in order of first sight
    std::unordered_map<std::string, std::size_t> index_of;
    Scan scan;
    for (std::size_t folder = 0; folder < subfolders.size(); ++folder) {
        for (const WalkedFile& file : settings.walk(subfolders[folder])) {
            ++scan.files;
            const auto slash = file.rel_path.rfind('/');
            const std::string_view name = slash == std::string::npos
                                              ? std::string_view(file.rel_path)
                                              : std::string_view(file.rel_path).substr(slash + 1);
            auto [it, is_new] = index_of.try_emplace(to_lower(name), entries.size());
            if (is_new) {
                entries.push_back(
                    {folder, false, modification_time_ns(file.path), file.path, file.rel_path});
                continue;
            }
            Entry& entry = entries[it->second];
            if (entry.in_several_folders) continue;  // never a candidate again; no time needed
            if (entry.folder != folder) {
                entry.in_several_folders = true;
                entry.path = std::string();
                entry.rel_path = std::string();
                continue;
            }
            const std::int64_t mtime = modification_time_ns(file.path);
            if (mtime >= entry.mtime) {
                entry.mtime = mtime;
                entry.path = file.path;
                entry.rel_path = file.rel_path;
            }
        }
    }
    std::vector<std::string> folder_names;
    std::vector<std::string> folder_keys;
    for (const fs::path& folder : subfolders) {
        folder_names.push_back(name_of(folder));
        folder_keys.push_back(to_lower(folder_names.back()));
    }
    for (Entry& entry : entries) {
        if (entry.in_several_folders) continue;
        std::string rel_key = to_lower(entry.rel_path);
        scan.found.push_back({folder_keys[entry.folder], std::move(rel_key),
                              Candidate{std::move(entry.path), folder_names[entry.folder],
                                        std::move(entry.rel_path)}});
    }
    return scan;
}

// Candidates are the files of `target` whose lower-cased relative path occurs in none of
// the `reference` folders.
Scan scan_against(const std::vector<fs::path>& reference, const fs::path& target,
                  const std::string& target_name, const WalkSettings& settings) {
    Scan scan;
    std::unordered_set<std::string> reference_keys;
    for (const fs::path& folder : reference) {
        for (const WalkedFile& file : settings.walk(folder)) {
            ++scan.files;
            reference_keys.insert(to_lower(file.rel_path));
        }
    }
    const std::string folder_key = to_lower(target_name);
    for (const WalkedFile& file : settings.walk(target)) {
        ++scan.files;
        std::string rel_key = to_lower(file.rel_path);
        if (reference_keys.contains(rel_key)) continue;
        scan.found.push_back(
            {folder_key, std::move(rel_key), Candidate{file.path, target_name, file.rel_path}});
    }
    return scan;
}

std::vector<Candidate> sorted_candidates(std::vector<Found> found) {
    // Sort positions rather than the records: moving whole records through the sort's
    // buffer costs more than the comparisons.
    std::vector<std::size_t> order(found.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&found](std::size_t a, std::size_t b) {
        const Found& x = found[a];
        const Found& y = found[b];
        if (x.folder_key != y.folder_key) return x.folder_key < y.folder_key;
        return x.rel_key < y.rel_key;
    });
    std::vector<Candidate> candidates;
    candidates.reserve(found.size());
    for (std::size_t i : order) candidates.push_back(std::move(found[i].candidate));
    return candidates;
}

}  // namespace

DiffResult IncrementalCore::compute_diff(const Options& options, const StopPredicate& should_stop) {
    const fs::path parent = resolve_user_path(options.parent_dir);
    const fs::path output = resolve_user_path(options.output_dir);
    if (!is_existing_folder(parent)) throw ValueError(std::string(PARENT_INVALID));

    std::vector<fs::path> exclusions;
    if (path_text(output).starts_with(path_text(parent))) exclusions.push_back(output);
    const std::vector<fs::path> subfolders =
        list_subfolders(parent, options.exclude_hidden, exclusions);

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

    const WalkSettings settings{options.exclude_hidden, options.allowed_exts(), should_stop};
    Scan scan;
    if (unique_mode) {
        reject_output_in_sources(output, parent, subfolders);
        scan = scan_unique_names(subfolders, settings);
    } else if (latest_mode) {
        const fs::path latest = *choose_latest_folder(subfolders);
        result.selected_latest = name_of(latest);
        reject_output_in_sources(output, parent, subfolders);
        const fs::path latest_resolved = resolve_path(latest);
        std::vector<fs::path> history;
        for (const fs::path& folder : subfolders) {
            if (!same_path(resolve_path(folder), latest_resolved)) history.push_back(folder);
        }
        scan = scan_against(history, latest, result.selected_latest, settings);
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
        scan = scan_against({baseline_path}, compare_path, compare, settings);
    } else {
        throw ValueError(std::string(UNKNOWN_MODE));
    }

    result.total_files = scan.files;
    result.considered_files = scan.files;
    result.candidates = sorted_candidates(std::move(scan.found));
    return result;
}

}  // namespace quelvar
