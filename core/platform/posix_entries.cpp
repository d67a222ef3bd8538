// Entries by their path on POSIX, where the library's calls take any path the system does.

#include <system_error>

#include "core/platform/entries.hpp"
#include "core/platform/file_error.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {

// The entry itself is looked at, not what a link leads to, so a link whose target is gone is still
// a link here and not missing.
EntryType entry_type(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // A path that does not exist can set `error` too, yet it is an answer and not a failure; what
    // is left to throw is, for example, a parent folder that may not be searched.
    if (error && status.type() != fs::file_type::not_found) {
        throw FileError(FileOperation::test_name, path, error);
    }
    switch (status.type()) {
        case fs::file_type::not_found:
            return EntryType::missing;
        case fs::file_type::directory:
            return EntryType::folder;
        case fs::file_type::symlink:
            return EntryType::link;
        default:
            return EntryType::other;
    }
}

// Links are followed, so a dangling link gives false here, though entry_type calls it a link. A
// failed look gives false as well.
bool exists(const fs::path& path) noexcept {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool is_folder(const fs::path& path) noexcept {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

void make_folders(const fs::path& path) {
    std::error_code error;
    // Folders already there are no error, so repeating the call is harmless.
    fs::create_directories(path, error);
    // Another thread's, made at the same moment, is as good.
    if (error && !fs::is_directory(path))
        throw FileError(FileOperation::create_folder, path, error);
}

// False means that nothing was there; a folder that still has entries throws.
bool remove_entry(const fs::path& path) {
    std::error_code error;
    const bool removed = fs::remove(path, error);
    if (error) throw FileError(FileOperation::remove, path, error);
    return removed;
}

// False alone is ambiguous: `error` tells a failure from an entry that was already missing.
bool remove_entry(const fs::path& path, std::error_code& error) noexcept {
    return fs::remove(path, error);
}

void rename_replacing(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) throw FileError(FileOperation::rename, from, to, error);
}

// The target comes back as the link stores it: it may be relative to the link's folder, and need
// not exist. A path that is no link gives nullopt.
std::optional<fs::path> link_target(const fs::path& path) noexcept {
    std::error_code ec;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    return target;
}

void remove_tree(const fs::path& path) noexcept {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

}  // namespace quelvar::platform
