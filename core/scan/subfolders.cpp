#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

#include "core/paths.hpp"
#include "core/platform/directory.hpp"
#include "core/scan/subfolders.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace quelvar {

std::vector<fs::path> list_subfolders(const fs::path& parent_dir, bool exclude_hidden,
                                      const std::vector<fs::path>& exclude_paths) {
    // The platform's listing tells each entry's kind with its name, also of names that only
    // its own calls reach on Windows (a trailing dot or space).
    std::vector<std::pair<std::string, fs::path>> kept;  // (lower-cased name, path)
    for (const platform::NamedEntry& entry : platform::list_folder(parent_dir)) {
        // Files, links to files, broken links.
        if (entry.kind == platform::EntryKind::file) continue;
        const std::string& name_text = entry.name;
        fs::path path = parent_dir / to_path(name_text);
        if (!exclude_paths.empty()) {
            const fs::path resolved = resolve_path(path);
            const bool excluded =
                std::any_of(exclude_paths.begin(), exclude_paths.end(),
                            [&](const fs::path& p) { return same_path(p, resolved); });
            if (excluded) continue;
        }
        if (exclude_hidden && is_hidden_name(name_text)) continue;
        kept.emplace_back(to_lower(name_text), std::move(path));
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> result;
    result.reserve(kept.size());
    for (auto& [key, path] : kept) result.push_back(std::move(path));
    return result;
}

std::vector<fs::path> compared_subfolders(const fs::path& parent_dir, const fs::path& output_dir,
                                          bool exclude_hidden) {
    // Only an output folder below the parent can be one of its subfolders: a plain text
    // prefix is enough to pick the candidate, which list_subfolders compares exactly.
    std::vector<fs::path> exclusions;
    if (!output_dir.empty() && path_text(output_dir).starts_with(path_text(parent_dir))) {
        exclusions.push_back(output_dir);
    }
    return list_subfolders(parent_dir, exclude_hidden, exclusions);
}

std::optional<fs::path> choose_latest_folder(const std::vector<fs::path>& subfolders) {
    std::optional<fs::path> latest;
    std::int64_t latest_time = 0;
    std::string latest_name;
    for (const fs::path& folder : subfolders) {
        const std::int64_t time = modification_time_ns(folder);
        std::string name = to_lower(path_text(folder.filename()));
        // Strictly greater only: of equal keys the first in the list wins.
        if (!latest || time > latest_time || (time == latest_time && name > latest_name)) {
            latest = folder;
            latest_time = time;
            latest_name = std::move(name);
        }
    }
    return latest;
}

}  // namespace quelvar
