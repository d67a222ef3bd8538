#pragma once
// Reading folders for the walk: a folder opened relative to its parent, never through a
// link, its entries with their kinds, and what identifies it when it is opened again.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/platform/file_status.hpp"

namespace quelvar::platform {

/// What an entry of a listing is to the walk; anything that is no folder counts as a file.
enum class EntryKind { file, directory, link_to_directory };

/// What reading the next entry of a listing gave.
enum class Read { entry, end, failed };

/// What tells a folder opened again from the one first opened under its name; all are equal
/// where the platform offers nothing to tell them apart.
struct DirectoryId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const DirectoryId&) const = default;
};

/// An open folder of a walk; closed when it goes.
class Directory {
public:
    Directory() noexcept = default;
    Directory(Directory&& other) noexcept;
    Directory& operator=(Directory&& other) noexcept;
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    /// Closes the folder; never throws.
    ~Directory();

    /// True while the folder is open.
    bool is_open() const noexcept { return handle_ >= 0; }

    /// Closes the folder; never throws.
    void close() noexcept;

    /// Opens the folder at the native path `path` (links along it are followed); the error
    /// when it cannot be opened.
    std::error_code open(std::string_view path);

    /// Opens the subfolder `name` of the open folder `parent`, whose native path is `path`,
    /// never through a link: a folder replaced by a link since it was listed is not entered.
    /// The error when it cannot be opened.
    std::error_code open_child(const Directory& parent, const std::string& name,
                               std::string_view path);

    /// Reads this open folder's identity into `id`; the error when it cannot be read.
    std::error_code identify(DirectoryId& id) const noexcept;

    /// The last-modification time in nanoseconds of the entry `name` of this open folder,
    /// whose native path is `path`, following a link; 0 when it cannot be read.
    std::int64_t modification_time_ns(const std::string& name,
                                      const std::string& path) const noexcept;

    /// The size and last-modification time of the entry `name` of this open folder, whose
    /// native path is `path`, following a link, with its change time and identity where the
    /// same call reads them (POSIX); zeros when they cannot be read.
    FileStatus file_status(const std::string& name, const std::string& path) const noexcept;

private:
    friend class Listing;
    int handle_ = -1;         // the platform's handle, negative while closed
    void* stream_ = nullptr;  // the platform's listing state, where it keeps one per folder
};

/// Reads the listing of the folder last started. One listing serves a whole walk: a
/// folder's listing is read to its end before the next one starts.
class Listing {
public:
    Listing() noexcept = default;
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    /// Begins the listing of a newly opened folder.
    void start() noexcept;

    /// Reads the next entry of `dir`, the folder last started, other than "." and "..":
    /// its name and kind (a link's kind is that of its target). Returns `Read::failed` with
    /// `error` set when the listing broke off.
    Read next(Directory& dir, std::string& name, EntryKind& kind, std::error_code& error);

private:
    // Entries read ahead, where the platform reads many per call.
    std::unique_ptr<char[]> buffer_;
    std::size_t next_ = 0;
    std::size_t end_ = 0;
};

/// An entry of a folder as a whole listing gives it.
struct NamedEntry {
    std::string name;
    EntryKind kind = EntryKind::file;
};

/// The entries of the folder `folder` (links along it are followed), "." and ".." left out,
/// in the order the system lists them. Throws std::filesystem::filesystem_error.
std::vector<NamedEntry> list_folder(const std::filesystem::path& folder);

}  // namespace quelvar::platform
