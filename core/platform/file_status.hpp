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

/// What tells one file from every other on its volume for as long as it exists: the inode
/// number on POSIX (`low` alone), the file id on Windows (128 bits on ReFS).
struct FileId {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    bool operator==(const FileId&) const = default;
};

/// The size and last-modification time of a file, as a listing reports them to a reader,
/// and, where they were read too, its change time and identity: what a cache of the file's
/// content checks, since a file rewritten in place with its old modification time put back
/// has a new change time.
struct FileStatus {
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;  ///< nanoseconds since the Unix epoch
    /// The last change of content or metadata (POSIX st_ctime, Windows ChangeTime), in
    /// nanoseconds since the Unix epoch; never set back by a program.
    std::int64_t ctime_ns = 0;
    std::uint64_t device = 0;  ///< the device (POSIX) or the volume's serial number (Windows)
    FileId file_id{};
    /// True when `ctime_ns`, `device` and `file_id` were read; a Windows listing has none.
    bool identified = false;

    /// Equal statuses of identified files are one file in one state, as far as the file
    /// system tells.
    bool operator==(const FileStatus&) const = default;
};

/// The size and modification time of `native_text` (following links), and on POSIX its change
/// time and identity, which the same call reads; zeros when they cannot be read for any reason.
FileStatus file_status(const std::string& native_text) noexcept;

/// The whole status of `native_text` (following links), its identity included on every
/// platform: one stat on POSIX, on Windows an open for its attributes; zeros (`identified`
/// false) when it cannot be read for any reason.
FileStatus full_file_status(const std::string& native_text) noexcept;

/// True when an entry (a dangling link included) exists at the path given as its native
/// text; false when it or a folder on its way is missing. Throws
/// std::filesystem::filesystem_error when it cannot be told.
bool entry_exists(const std::string& native_text);

}  // namespace quelvar::platform
