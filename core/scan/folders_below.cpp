/*
 * Reaches a folder below a root one component at a time, each from its parent, and keeps the last
 * one so that asking for the same path again reuses it. The returned reference holds until a
 * different non-empty path is asked for.
 */
#include "core/scan/folders_below.hpp"

#include <string>
#include <utility>

#include "core/paths.hpp"

namespace fs = std::filesystem;

namespace quelvar {

const platform::Folder& FoldersBelow::open(const fs::path& rel) {
    return reach(rel, false);
}

const platform::Folder& FoldersBelow::make(const fs::path& rel) {
    return reach(rel, true);
}

const platform::Folder& FoldersBelow::reach(const fs::path& rel, bool make) {
    if (rel.empty()) return root_;
    if (folder_ && rel == rel_) return *folder_;
    // Cleared first, so that a throw on the way leaves no folder cached under the old `rel_`.
    folder_.reset();
    std::optional<platform::Folder> folder;
    for (const fs::path& part : rel) {
        const std::string name = path_text(part);
        const platform::Folder& parent = folder ? *folder : root_;
        if (make) static_cast<void>(parent.make_child(name));
        folder = parent.child(name);
    }
    folder_ = std::move(folder);
    rel_ = rel;
    return *folder_;
}

}  // namespace quelvar
