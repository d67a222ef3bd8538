#pragma once
// Where this user's programs keep what they may lose at any time.

#include <filesystem>
#include <optional>

namespace quelvar::platform {

/// The folder in which Quelvar keeps its caches: `$XDG_CACHE_HOME/quelvar` when that variable
/// holds an absolute path, else `quelvar` in the home folder's `.cache` (Linux, macOS, the
/// BSDs); `Quelvar` in the user's local application data (Windows, `%LOCALAPPDATA%`). Nothing
/// when the system names no such place. The folder need not exist yet.
std::optional<std::filesystem::path> cache_folder();

}  // namespace quelvar::platform
