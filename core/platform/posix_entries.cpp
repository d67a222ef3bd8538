// Entries by their path on POSIX, where the library's calls take any path the system does.

#include <system_error>

#include "core/platform/entries.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {

EntryType entry_type(const fs::path& path) {
    switch (fs::symlink_status(path).type()) {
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

bool exists(const fs::path& path) noexcept {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool is_folder(const fs::path& path) noexcept {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

void make_folders(const fs::path& path) {
    try {
        fs::create_directories(path);
    } catch (const fs::filesystem_error&) {
        if (!fs::is_directory(path)) throw;  // another thread's, made at the same moment
    }
}

bool remove_entry(const fs::path& path) {
    return fs::remove(path);
}

bool remove_entry(const fs::path& path, std::error_code& error) noexcept {
    return fs::remove(path, error);
}

void rename_replacing(const fs::path& from, const fs::path& to) {
    fs::rename(from, to);
}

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
