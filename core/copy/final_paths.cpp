#include "core/copy/final_paths.hpp"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <unordered_set>

#include "core/copy/plan_paths.hpp"
#include "core/paths.hpp"
#include "core/platform/paths.hpp"
#include "core/text.hpp"

namespace quelvar {
namespace {

// The text two paths of the output folder share when they name one entry.
std::string entry_key(const std::string& path) {
    return platform::paths_ignore_case() ? to_lower(path) : path;
}

}  // namespace

std::vector<std::string> projected_final_paths(const RunLayout& layout) {
    std::vector<std::string> paths;
    paths.reserve(layout.destinations.size());
    for (const std::string_view rel : layout.destinations) {
        paths.push_back(path_text(layout.output_dir / to_path(rel)));
    }
    return paths;
}

std::vector<std::string> foreseen_final_paths(const RunLayout& layout) {
    std::vector<std::string> paths = projected_final_paths(layout);
    std::unordered_set<std::string> placed;
    placed.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto taken = [&placed](const std::string& path) {
            return placed.contains(entry_key(path)) || entry_exists(path);
        };
        if (taken(paths[i])) {
            // The commit numbers the last component in its own folder: "a/x_1.jpg".
            const std::filesystem::path rel = to_path(layout.destinations[i]);
            const std::filesystem::path folder = layout.output_dir / rel.parent_path();
            const NumberedName numbered(path_text(rel.filename()));
            for (std::uint64_t k = 1;; ++k) {
                std::string path = path_text(folder / to_path(numbered(k)));
                if (!taken(path)) {
                    paths[i] = std::move(path);
                    break;
                }
            }
        }
        placed.insert(entry_key(paths[i]));
    }
    return paths;
}

}  // namespace quelvar
