/*
 * Works out each copy's landing path in plan order: one function only joins paths without reading
 * the disk, the other settles clashes by asking both the disk and the names already given.
 */
#include "core/copy/final_paths.hpp"

#include <filesystem>

#include "core/copy/final_names.hpp"
#include "core/paths.hpp"

namespace quelvar {

std::vector<std::string> projected_final_paths(const RunLayout& layout) {
    std::vector<std::string> paths;
    paths.reserve(layout.destinations.size());
    for (const std::string_view rel : layout.destinations) {
        paths.push_back(path_text(layout.output_dir / to_path(rel)));
    }
    return paths;
}

std::vector<std::string> foreseen_final_paths(const RunLayout& layout) {
    std::vector<std::string> paths;
    paths.reserve(layout.destinations.size());
    // One instance serves the whole loop, because names given to earlier items are not on disk
    // yet: of two items planned as one free name in a folder, the first keeps it and the second is
    // numbered.
    FinalNames final_names;
    for (const std::string_view destination : layout.destinations) {
        const std::filesystem::path rel = to_path(destination);
        const std::filesystem::path folder = layout.output_dir / rel.parent_path();
        // A folder the commit makes holds nothing yet, so its copies keep their names there
        // as well.
        const std::string name = final_names.take(
            rel.parent_path(), path_text(rel.filename()), [&folder](const std::string& candidate) {
                return entry_exists(folder / to_path(candidate));
            });
        paths.push_back(path_text(folder / to_path(name)));
    }
    return paths;
}

}  // namespace quelvar
