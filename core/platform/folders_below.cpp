/*
 * Walks a relative path one component at a time and keeps only the last folder reached, so a
 * returned subfolder reference lasts until a call for another non-empty path.
 */
#include "core/platform/folders_below.hpp"

#include <string>
#include <utility>

#include "core/platform/paths.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {

const Folder& FoldersBelow::open(const fs::path& rel) {
    return reach(rel, false);
}

const Folder& FoldersBelow::make(const fs::path& rel) {
    return reach(rel, true);
}

const Folder& FoldersBelow::reach(const fs::path& rel, bool make) {
    if (rel.empty()) return root_;
    if (folder_ && rel == rel_) return *folder_;
    // Dropped before the walk: if a level throws, the empty folder_ keeps the old rel_ from
    // matching.
    folder_.reset();
    std::optional<Folder> folder;
    for (const fs::path& part : rel) {
        const std::string name = text_of_path(part);
        const Folder& parent = folder ? *folder : root_;
        if (make) static_cast<void>(parent.make_child(name));
        folder = parent.child(name);
    }
    folder_ = std::move(folder);
    rel_ = rel;
    return *folder_;
}

}  // namespace quelvar::platform
