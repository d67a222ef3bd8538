#pragma once
// Folder trees deeper than a path can name, built and removed one folder at a time.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quelvar::testing {

/// Creates `levels` nested folders named `name` below `base` (which is created when missing),
/// each relative to the open folder above it so that the depth may go past PATH_MAX, and
/// empty files named `files` in the deepest one. Throws std::system_error on a failure.
void make_chain(const std::filesystem::path& base, std::string_view name, std::size_t levels,
                const std::vector<std::string>& files = {});

/// `name` followed by "/", `levels` times: the relative path of the deepest folder of a chain.
std::string chain_path(std::string_view name, std::size_t levels);

/// Removes `path` with everything below it, relative to open folders and with a few open at
/// a time, whatever the depth or the length of the paths; folders the test locked are opened
/// up on the way. Never throws; what cannot be removed stays.
void remove_tree(const std::filesystem::path& path) noexcept;

}  // namespace quelvar::testing
