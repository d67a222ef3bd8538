#pragma once
// One open file, written or read through the platform's own handle, which reaches the paths
// that the standard streams cannot on Windows (long ones among them); whole files read in
// chunks or lines; and the durability of a rename.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/platform/file_status.hpp"

namespace quelvar::platform {

/// An open file; closed, errors ignored, when it goes.
class File {
public:
    /// Creates `path` for writing, failing when any entry of that name exists; the platform's
    /// default permissions apply (0666 less the umask on POSIX). Sets `error` (file_exists when
    /// the name is taken) and returns a closed file on failure.
    static File create_exclusive(const std::filesystem::path& path,
                                 std::error_code& error) noexcept;

    /// Opens the existing file `path` so that `sync` can make it durable: for reading where
    /// that suffices, for writing on Windows, whose flush needs it (nothing is truncated).
    /// Sets `error` and returns a closed file on failure.
    static File open_for_sync(const std::filesystem::path& path, std::error_code& error) noexcept;

    /// Opens the existing file `path` for reading. Sets `error` (no_such_file_or_directory
    /// when it is missing) and returns a closed file on failure.
    static File open_for_reading(const std::filesystem::path& path,
                                 std::error_code& error) noexcept;

    /// Opens the existing file `path` (a link followed) to read it once from start to end, as
    /// `open_for_reading` does, and tells the system so: it reads ahead further, leaves the
    /// access time alone where this process may ask that (Linux), and never blocks the open
    /// on a named pipe. Sets `error` and returns a closed file on failure.
    static File open_to_read_through(const std::filesystem::path& path,
                                     std::error_code& error) noexcept;

    File() noexcept = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    /// Closes the file, ignoring errors; never throws.
    ~File();

    /// True while the file is open.
    bool is_open() const noexcept { return handle_ >= 0; }

    /// Writes up to `size` bytes of `data` and returns how many were written; sets `error`
    /// (interrupted: try again) and returns 0 on failure.
    std::size_t write_some(const char* data, std::size_t size, std::error_code& error) noexcept;

    /// Writes all of `bytes`, writing again where the system was interrupted; the error of
    /// the write that failed, if any.
    std::error_code write_all(std::string_view bytes) noexcept;

    /// Reads up to `size` bytes into `data` and returns how many were read, 0 at the end;
    /// sets `error` (interrupted: try again) and returns 0 on failure.
    std::size_t read_some(char* data, std::size_t size, std::error_code& error) noexcept;

    /// Reads up to `size` bytes into `data` as `read_some` does, reading again where the
    /// system was interrupted.
    std::size_t read_more(char* data, std::size_t size, std::error_code& error) noexcept;

    /// Reads the whole status of this open file, its identity included, into `status`; the
    /// error when it cannot be read, `std::errc::is_a_directory` for a folder and
    /// `std::errc::invalid_argument` for anything else that is no regular file (a named pipe,
    /// a device).
    std::error_code read_status(FileStatus& status) const noexcept;

    /// Gives this file the permission bits of the regular file `model` when it exists and the
    /// platform keeps such bits; the error when they cannot be set.
    std::error_code take_permissions_of(const std::filesystem::path& model) noexcept;

    /// Waits until the file's content is on disk; the error when it cannot be.
    std::error_code sync() noexcept;

    /// Closes the file now, so that a late write error is seen; the error, if any.
    std::error_code close() noexcept;

private:
    explicit File(int handle) noexcept : handle_(handle) {}
    int handle_ = -1;
};

/// Hands `take` the bytes of the file at `path` in file order, a chunk at a time, until the
/// end or until `take` answers false; the view is valid during the call only. False when the
/// file is missing. Throws FileError when it cannot be read.
bool read_chunks(const std::filesystem::path& path,
                 const std::function<bool(std::string_view chunk)>& take);

/// Hands `take` each line of the file at `path` that ends in a line feed, without it, until
/// `take` answers false; a last line without its line feed was cut off and is left out. False
/// when the file is missing. Throws FileError when it cannot be read.
bool read_lines(const std::filesystem::path& path,
                const std::function<bool(std::string_view line)>& take);

/// The whole content of the file at `path`; nothing when it is missing. Throws FileError when
/// it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

/// Makes the latest renames in `folder` durable where the platform needs that; failures are
/// ignored, as the renamed file is in place either way. Never throws.
void sync_folder(const std::filesystem::path& folder) noexcept;

}  // namespace quelvar::platform
