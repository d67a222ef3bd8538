#pragma once
// Questions about one entry named by its path, cheap enough to ask once per file of a scan.

#include <cstdint>
#include <filesystem>
#include <string>

namespace quelvar::platform {

/// Last-modification time of `path` (following links) in nanoseconds since the Unix epoch;
/// 0 when it cannot be read for any reason.
std::int64_t modification_time_ns(const std::filesystem::path& path) noexcept;

/// The same for a path given as its native text, without building a path value on POSIX.
std::int64_t modification_time_ns(const std::string& native_text) noexcept;

/// The size and last-modification time of a file, as a listing reports them to a reader.
struct FileStatus {
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;  ///< nanoseconds since the Unix epoch
};

/// The size and modification time of `native_text` (following links); zeros when they cannot
/// be read for any reason.
FileStatus file_status(const std::string& native_text) noexcept;

/// True when an entry (a dangling link included) exists at the path given as its native
/// text; false when it or a folder on its way is missing. Throws
/// std::filesystem::filesystem_error when it cannot be told.
bool entry_exists(const std::string& native_text);

}  // namespace quelvar::platform
