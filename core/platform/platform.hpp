#pragma once
// The operating-system calls that std::filesystem does not offer: folders held open so that a
// name inside them is never resolved through a link, moves that never replace, folder locks
// and free space. One implementation file per platform.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quelvar::platform {

/// What a name in a folder is, without following a link.
enum class EntryType { missing, folder, link, other };

/// The outcome of asking for a lock that is not waited for.
enum class LockResult { locked, busy, unsupported };

/// An open folder. Names given to its operations are single path components, looked up in
/// this folder itself: a link is never followed, so nothing reaches outside it.
class Folder {
public:
    /// Opens the folder at `path`; links along `path` itself are followed (callers pass
    /// resolved paths). Throws std::filesystem::filesystem_error.
    static Folder open(const std::filesystem::path& path);

    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    /// Closes the folder, which releases its lock; never throws.
    ~Folder();

    /// The path this folder was reached by.
    const std::filesystem::path& path() const { return path_; }

    /// The type of the entry `name`. Throws std::filesystem::filesystem_error when it cannot
    /// be told for another reason than its absence.
    EntryType type_of(std::string_view name) const;

    /// Opens the subfolder `name`. Throws std::filesystem::filesystem_error when it is
    /// missing, is a link or is no folder.
    Folder child(std::string_view name) const;

    /// Creates the subfolder `name` and answers true, or answers false when a folder of that
    /// name exists. Throws std::filesystem::filesystem_error when the name is a link or
    /// something else, or the folder cannot be created.
    bool make_child(std::string_view name) const;

    /// True when the entry `name` and the entry `name_there` in `there` are one file under two
    /// names; false when they are not, or it cannot be told. Never follows a link.
    bool same_file(std::string_view name, const Folder& there, std::string_view name_there) const;

    /// Moves the entry `name` to `name_there` in `there`, unless an entry of that name exists
    /// there (then false, both left as they were). Throws std::filesystem::filesystem_error on
    /// any other failure, a move across file systems included.
    bool move_unless_taken(std::string_view name, const Folder& there,
                           std::string_view name_there) const;

    /// Takes an exclusive lock on this folder, held until the folder is closed; waits for a
    /// holder to let go when `wait` is true. Locks are advisory: only other lockers see them.
    LockResult lock(bool wait) const noexcept;

private:
    Folder(int handle, std::filesystem::path path) noexcept;
    int handle_;
    std::filesystem::path path_;
    // What holds the lock where it is not the folder's own handle (a named object on
    // Windows); 0 while there is none.
    [[maybe_unused]] mutable std::intptr_t lock_ = 0;
};

/// The bytes that an unprivileged writer may still use on the file system that holds
/// `folder`. Throws std::filesystem::filesystem_error.
std::uint64_t available_bytes(const std::filesystem::path& folder);

/// The space a copy of one file needs and where the file lies.
struct FileSpace {
    std::uint64_t bytes = 0;   ///< the allocated bytes of a sparse file, else its size
    std::uint64_t device = 0;  ///< the file system the file lies on
    std::uint64_t size = 0;    ///< the file's own size, holes included
};

/// The space of the file at `path` (a link is followed); nothing when it cannot be read.
std::optional<FileSpace> file_space(const std::filesystem::path& path) noexcept;

/// The file system that holds `folder`, as `FileSpace::device` names it; nothing when it
/// cannot be read.
std::optional<std::uint64_t> device_of(const std::filesystem::path& folder) noexcept;

/// True when a copy within the file system that holds `folder` can share the blocks of its
/// source instead of taking space of its own (a clone on btrfs, XFS and the like).
bool clones_within(const std::filesystem::path& folder) noexcept;

}  // namespace quelvar::platform
