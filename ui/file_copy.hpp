#pragma once
// The one file the window writes itself: a copy of a manifest.

#include <filesystem>

namespace quelvar {

/// Copies the file `from` to `to`, replacing a file there, with its content, permission bits
/// and modification and access times. Throws std::filesystem::filesystem_error on failure
/// (also when both name the same file).
void copy_file_keeping_times(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quelvar
