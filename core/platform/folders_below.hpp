#pragma once
// Folders below one open folder, reached level by level and never through a link.

#include <filesystem>
#include <optional>

#include "core/platform/platform.hpp"

namespace quelvar::platform {

/// Opens folders below `root` by their relative paths. The folder opened last stays open:
/// the files of one folder come together, so most asks are for the same one again.
class FoldersBelow {
public:
    /// Opens folders below `root`, which must outlive this object.
    explicit FoldersBelow(const Folder& root) : root_(root) {}

    /// The folder `rel` below the root (empty: the root itself). Throws FileError when a level is
    /// missing, is a link or is no folder.
    const Folder& open(const std::filesystem::path& rel);

    /// `open`, after creating the levels that are missing.
    const Folder& make(const std::filesystem::path& rel);

private:
    const Folder& reach(const std::filesystem::path& rel, bool make);

    const Folder& root_;
    std::filesystem::path rel_;
    std::optional<Folder> folder_;
};

}  // namespace quelvar::platform
