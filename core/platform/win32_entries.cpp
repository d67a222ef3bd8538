// Entries by their path on Windows: the system's own calls on the extended form, which
// reach any length and names ending in a dot or a space.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/platform/entries.hpp"
#include "core/platform/file_error.hpp"
#include "core/platform/win32_error.hpp"
#include "core/platform/win32_extended_path.hpp"
#include "core/platform/win32_file_time.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {
namespace {

constexpr DWORD NO_ATTRIBUTES = INVALID_FILE_ATTRIBUTES;

bool is_missing(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// Any reparse point counts as a link, as for an open folder's entries: the Core never goes
// through one.
EntryType type_of_attributes(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryType::link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryType::folder : EntryType::other;
}

// Removes one entry at the extended path `path` with the given attributes: a folder that is
// empty, a link to a folder (the link alone), or a file, read-only ones included.
bool remove_one(const std::wstring& extended, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return ::RemoveDirectoryW(extended.c_str()) != 0;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        ::SetFileAttributesW(extended.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    return ::DeleteFileW(extended.c_str()) != 0;
}

// Removes the folder at the extended path `top` with everything below it, entering no link.
// Depth first, with the folders on the way kept in a list rather than on the call stack (a
// tree may be thousands of folders deep); each folder's listing ends before anything in it
// is removed.
void remove_folder_tree(const std::wstring& top) noexcept {
    struct Pending {
        std::wstring extended;
        bool emptied = false;  // its files removed and its folders queued after it
    };
    std::vector<Pending> pending{{top}};
    std::vector<std::pair<std::wstring, DWORD>> found;  // extended paths and attributes
    while (!pending.empty()) {
        if (pending.back().emptied) {
            ::RemoveDirectoryW(pending.back().extended.c_str());
            pending.pop_back();
            continue;
        }
        pending.back().emptied = true;
        const std::wstring folder = pending.back().extended;
        found.clear();
        WIN32_FIND_DATAW entry{};
        HANDLE search =
            ::FindFirstFileExW(extended_entry(folder, L"*").c_str(), FindExInfoBasic, &entry,
                               FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (search == INVALID_HANDLE_VALUE) continue;
        do {
            const std::wstring_view name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            found.emplace_back(extended_entry(folder, name), entry.dwFileAttributes);
        } while (::FindNextFileW(search, &entry));
        ::FindClose(search);
        for (auto& [extended, attributes] : found) {
            if (type_of_attributes(attributes) == EntryType::folder) {
                pending.push_back({std::move(extended)});
            } else {
                remove_one(extended, attributes);
            }
        }
    }
}

}  // namespace

EntryType entry_type(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(extended_path(path).c_str());
    if (attributes != NO_ATTRIBUTES) return type_of_attributes(attributes);
    const std::error_code error = error_of(::GetLastError());
    if (is_missing(error)) return EntryType::missing;
    throw FileError(FileOperation::test_name, path, error);
}

bool exists(const fs::path& path) noexcept {
    try {
        const DWORD attributes = ::GetFileAttributesW(extended_path(path).c_str());
        if (attributes == NO_ATTRIBUTES) return false;
        return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
               target_information(path).has_value();
    } catch (...) {  // no memory for the path
        return false;
    }
}

bool is_folder(const fs::path& path) noexcept {
    try {
        const DWORD attributes = ::GetFileAttributesW(extended_path(path).c_str());
        if (attributes == NO_ATTRIBUTES) return false;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
            return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const std::optional<BY_HANDLE_FILE_INFORMATION> target = target_information(path);
        return target && (target->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    } catch (...) {  // no memory for the path
        return false;
    }
}

namespace {

// The folder first, its parents only when the system says one is missing: a run's folders
// are made one after another below folders that exist. The error of the first folder that
// cannot be made; a folder already there, or a link to one, is fine.
std::error_code make_folder_chain(const fs::path& path) {
    const std::wstring extended = extended_path(path);
    if (::CreateDirectoryW(extended.c_str(), nullptr)) return {};
    DWORD code = ::GetLastError();
    if (code == ERROR_PATH_NOT_FOUND && path.has_relative_path() && path.parent_path() != path) {
        if (const std::error_code error = make_folder_chain(path.parent_path())) return error;
        if (::CreateDirectoryW(extended.c_str(), nullptr)) return {};
        code = ::GetLastError();
    }
    // A drive's root answers "denied".
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_ACCESS_DENIED) {
        if (is_folder(path)) return {};
        if (::GetFileAttributesW(extended.c_str()) != NO_ATTRIBUTES) {
            return std::make_error_code(std::errc::not_a_directory);
        }
    }
    return error_of(code);
}

}  // namespace

void make_folders(const fs::path& path) {
    if (const std::error_code error = make_folder_chain(path)) {
        throw FileError(FileOperation::create_folder, path, error);
    }
}

bool remove_entry(const fs::path& path) {
    const std::wstring extended = extended_path(path);
    const DWORD attributes = ::GetFileAttributesW(extended.c_str());
    if (attributes == NO_ATTRIBUTES || !remove_one(extended, attributes)) {
        const std::error_code error = error_of(::GetLastError());
        if (attributes == NO_ATTRIBUTES && is_missing(error)) return false;
        throw FileError(FileOperation::remove, path, error);
    }
    return true;
}

bool remove_entry(const fs::path& path, std::error_code& error) noexcept {
    try {
        error.clear();
        return remove_entry(path);
    } catch (const fs::filesystem_error& failure) {
        error = failure.code();
    } catch (...) {
        error = std::make_error_code(std::errc::not_enough_memory);
    }
    return false;
}

void rename_replacing(const fs::path& from, const fs::path& to) {
    if (!::MoveFileExW(extended_path(from).c_str(), extended_path(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING)) {
        throw FileError(FileOperation::rename, from, to, error_of(::GetLastError()));
    }
}

std::optional<fs::path> link_target(const fs::path& /*path*/) noexcept {
    return std::nullopt;
}

void remove_tree(const fs::path& path) noexcept {
    try {
        const std::wstring extended = extended_path(path);
        const DWORD attributes = ::GetFileAttributesW(extended.c_str());
        if (attributes == NO_ATTRIBUTES) return;
        if (type_of_attributes(attributes) == EntryType::folder) {
            remove_folder_tree(extended);
        } else {
            remove_one(extended, attributes);
        }
    } catch (...) {  // no memory for a path: what is left stays
    }
}

}  // namespace quelvar::platform
