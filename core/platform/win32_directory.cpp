// Reading folders on Windows. One FindFirstFileExW listing per folder gives each entry's
// attributes and times along with its name, so the walk never asks about an entry again
// (the library's directory_iterator asks the system once per entry, and takes an entry
// removed in the meantime for a file). Windows lists a folder by its path, and a closed
// folder is opened again by its path as well; nothing identifies a folder between openings.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/platform/directory.hpp"
#include "core/platform/faults.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/win32_error.hpp"
#include "core/platform/win32_extended_path.hpp"
#include "core/platform/win32_file_time.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {
namespace {

// An open listing: the search handle, the entry read ahead by FindFirstFileExW or the last
// FindNextFileW, and what the last delivered entry told about its time.
struct Search {
    HANDLE handle = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW ahead{};
    bool has_ahead = false;
    DWORD failure = 0;             // why the listing broke off after the entry read ahead
    std::wstring extended_folder;  // for the links whose target is asked about
    std::string last_name;
    std::int64_t last_time_ns = 0;
    std::uint64_t last_size = 0;
    bool last_time_known = false;  // and its size

    ~Search() {
        if (handle != INVALID_HANDLE_VALUE) ::FindClose(handle);
    }
};

Search& search_of(void* stream) {
    return *static_cast<Search*>(stream);
}

// Symbolic links and junctions are links; other reparse points (cloud placeholders,
// deduplicated files) are the files and folders they stand for.
bool is_link(const WIN32_FIND_DATAW& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
            data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

bool is_dot_or_dot_dot(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

}  // namespace

void Directory::close() noexcept {
    delete static_cast<Search*>(stream_);
    stream_ = nullptr;
    handle_ = -1;
}

std::error_code Directory::open(std::string_view path) {
    close();
    if (const int error = injected_error(Call::open_folder))
        return {error, std::generic_category()};
    auto search = std::make_unique<Search>();
    search->extended_folder = extended_path(path_from_text(path));
    search->handle = ::FindFirstFileExW(extended_entry(search->extended_folder, L"*").c_str(),
                                        FindExInfoBasic, &search->ahead, FindExSearchNameMatch,
                                        nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search->handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // No entry at all (a drive root has no "." either): an empty folder, unless the path
        // is no folder.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES) return error_of(error);
        const DWORD attributes = ::GetFileAttributesW(search->extended_folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return error_of(::GetLastError());
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {ENOTDIR, std::generic_category()};
    } else {
        search->has_ahead = true;
    }
    stream_ = search.release();
    handle_ = 0;
    return {};
}

std::error_code Directory::open_child(const Directory& /*parent*/, const std::string& /*name*/,
                                      std::string_view path) {
    return open(path);
}

std::error_code Directory::identify(DirectoryId& /*id*/) const noexcept {
    return {};
}

std::int64_t Directory::modification_time_ns(const std::string& name,
                                             const std::string& path) const noexcept {
    if (stream_ != nullptr) {
        const Search& search = search_of(stream_);
        if (search.last_time_known && search.last_name == name) return search.last_time_ns;
    }
    return platform::modification_time_ns(path);  // a link: the time of its target
}

FileStatus Directory::file_status(const std::string& name, const std::string& path) const noexcept {
    if (stream_ != nullptr) {
        const Search& search = search_of(stream_);
        if (search.last_time_known && search.last_name == name) {
            FileStatus status;  // a listing tells no change time and no identity
            status.size = search.last_size;
            status.mtime_ns = search.last_time_ns;
            return status;
        }
    }
    return platform::file_status(path);  // a link: the size and time of its target
}

void Listing::start() noexcept {}

// Each folder keeps its own search.
Read Listing::next(Directory& dir, std::string& name, EntryKind& kind, std::error_code& error) {
    Search& search = search_of(dir.stream_);
    for (;;) {
        if (!search.has_ahead) {
            if (search.failure == 0) return Read::end;
            error = error_of(search.failure);
            return Read::failed;
        }
        const WIN32_FIND_DATAW entry = search.ahead;
        search.has_ahead = ::FindNextFileW(search.handle, &search.ahead) != 0;
        if (!search.has_ahead && ::GetLastError() != ERROR_NO_MORE_FILES)
            search.failure = ::GetLastError();
        if (is_dot_or_dot_dot(entry.cFileName)) continue;
        name = text_of_path(fs::path(entry.cFileName));
        search.last_name = name;
        if (is_link(entry)) {
            // A link's kind is that of its target; a broken link counts as a file.
            const std::optional<BY_HANDLE_FILE_INFORMATION> target =
                target_information(extended_entry(search.extended_folder, entry.cFileName));
            kind = target && (target->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                       ? EntryKind::link_to_directory
                       : EntryKind::file;
            search.last_time_known = false;
        } else {
            kind = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::directory
                                                                            : EntryKind::file;
            search.last_time_ns = unix_ns(entry.ftLastWriteTime);
            search.last_size =
                (static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
            search.last_time_known = true;
        }
        return Read::entry;
    }
}

}  // namespace quelvar::platform
