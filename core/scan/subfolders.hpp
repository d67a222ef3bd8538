#pragma once
// The subfolders of the parent folder that a run compares, and the latest of them.

#include <filesystem>
#include <optional>
#include <vector>

namespace quelvar {

/// The folders (and links to folders) directly in `parent_dir`, sorted by lower-cased name
/// (stable); hidden ones are left out when asked, and so is any whose resolved path is in
/// `exclude_paths`. Throws FileError when `parent_dir` cannot be listed.
std::vector<std::filesystem::path> list_subfolders(
    const std::filesystem::path& parent_dir, bool exclude_hidden,
    const std::vector<std::filesystem::path>& exclude_paths = {});

/// The subfolders that a run of the resolved `parent_dir` compares: its `list_subfolders`,
/// less the resolved `output_dir` when that is one of them (an empty `output_dir` leaves
/// nothing out). Throws as `list_subfolders` does.
std::vector<std::filesystem::path> compared_subfolders(const std::filesystem::path& parent_dir,
                                                       const std::filesystem::path& output_dir,
                                                       bool exclude_hidden);

/// The folder with the latest own modification time (then the greater lower-cased name, then
/// the first in the list); nothing for an empty list. Never throws.
std::optional<std::filesystem::path> choose_latest_folder(
    const std::vector<std::filesystem::path>& subfolders);

}  // namespace quelvar
