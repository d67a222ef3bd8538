/*
 * Lists the subfolders a run would compare by resolving the folders of the options and asking
 * `IncrementalCore` for the list; an exception on the way ends in an empty list of names, not in
 * an error for the caller.
 */
#include "runner/subfolder_names.hpp"

#include <filesystem>

#include "core/incremental_core.hpp"
#include "core/paths.hpp"

namespace quelvar {

SubfolderNames compared_subfolder_names(const Options& options) {
    SubfolderNames result;
    try {
        const std::filesystem::path parent = resolve_user_path(options.parent_dir);
        // Set before the listing, so that the parent's path remains when only the listing throws.
        result.parent = path_text(parent);
        const std::filesystem::path output = options.output_dir.empty()
                                                 ? std::filesystem::path()
                                                 : resolve_user_path(options.output_dir);
        for (const std::filesystem::path& folder :
             IncrementalCore::compared_subfolders(parent, output, options.exclude_hidden)) {
            result.names.push_back(path_text(folder.filename()));
        }
    } catch (...) {
        // Only a hint: whatever cannot be listed is simply not named.
        result.names.clear();
    }
    return result;
}

}  // namespace quelvar
