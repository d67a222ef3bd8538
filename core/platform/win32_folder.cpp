// Folders held open, moves that never replace and free space on Windows.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

#include "core/platform/entries.hpp"
#include "core/platform/faults.hpp"
#include "core/platform/file_error.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/platform.hpp"
#include "core/platform/win32_descriptor.hpp"
#include "core/platform/win32_error.hpp"
#include "core/platform/win32_extended_path.hpp"
#include "core/platform/win32_file_time.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {
namespace {

[[noreturn]] void fail(FileOperation what, const fs::path& path, std::error_code error) {
    throw FileError(what, path, error);
}

[[noreturn]] void fail(FileOperation what, const fs::path& from, const fs::path& to,
                       std::error_code error) {
    throw FileError(what, from, to, error);
}

std::error_code injected(int error) {
    return {error, std::generic_category()};
}

// Opens the folder at `path` itself, never the target of a link or junction standing there;
// the handle lives in a C runtime descriptor, which the Folder keeps as on POSIX.
int open_folder(const fs::path& path, bool allow_link, std::error_code& error) {
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (allow_link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle =
        ::CreateFileW(extended_path(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = error_of(::GetLastError());
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        error = error_of(::GetLastError());
        ::CloseHandle(handle);
        return -1;
    }
    const bool is_link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (is_link && !allow_link)) {
        error = {is_link ? ELOOP : ENOTDIR, std::generic_category()};
        ::CloseHandle(handle);
        return -1;
    }
    return descriptor_of(handle, _O_RDONLY, error);
}

}  // namespace

Folder::Folder(int handle, fs::path path) noexcept : handle_(handle), path_(std::move(path)) {}

Folder Folder::open(const fs::path& path) {
    if (const int error = injected_error(Call::open_folder))
        fail(FileOperation::open_folder, path, injected(error));
    std::error_code error;
    const int handle = open_folder(path, true, error);
    if (handle < 0) fail(FileOperation::open_folder, path, error);
    return Folder(handle, path);
}

Folder::Folder(Folder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      path_(std::move(other.path_)),
      lock_(std::exchange(other.lock_, 0)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::_close(handle_);
        if (lock_ != 0) ::CloseHandle(reinterpret_cast<HANDLE>(lock_));
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
        lock_ = std::exchange(other.lock_, 0);
    }
    return *this;
}

Folder::~Folder() {
    if (handle_ >= 0) ::_close(handle_);
    if (lock_ != 0) ::CloseHandle(reinterpret_cast<HANDLE>(lock_));
}

// Windows has no calls relative to an open folder in its documented interface: names are
// joined to the folder's path, and every entry is opened with FILE_FLAG_OPEN_REPARSE_POINT
// and checked, so a link or junction is never passed through.
EntryType Folder::type_of(std::string_view name) const {
    return entry_type(path_ / path_from_text(name));
}

Folder Folder::child(std::string_view name) const {
    const fs::path path = path_ / path_from_text(name);
    if (const int error = injected_error(Call::open_folder))
        fail(FileOperation::open_folder, path, injected(error));
    std::error_code error;
    const int handle = open_folder(path, false, error);
    if (handle < 0) fail(FileOperation::open_folder, path, error);
    return Folder(handle, path);
}

bool Folder::make_child(std::string_view name) const {
    const fs::path path = path_ / path_from_text(name);
    std::error_code error;
    if (const int injected_code = injected_error(Call::make_folder)) {
        error = injected(injected_code);
    } else if (::CreateDirectoryW(extended_path(path).c_str(), nullptr)) {
        return true;
    } else {
        error = error_of(::GetLastError());
    }
    if (error == std::errc::file_exists && type_of(name) == EntryType::folder) return false;
    fail(
        FileOperation::create_folder, path,
        error == std::errc::file_exists ? std::make_error_code(std::errc::not_a_directory) : error);
}

bool Folder::same_file(std::string_view /*name*/, const Folder& /*there*/,
                       std::string_view /*name_there*/) const {
    return false;  // a move here is one call (MoveFileExW): no copy is left under two names
}

bool Folder::move_unless_taken(std::string_view name, const Folder& there,
                               std::string_view name_there) const {
    const fs::path from = path_ / path_from_text(name);
    const fs::path to = there.path_ / path_from_text(name_there);
    std::error_code error;
    if (const int injected_code = injected_error(Call::move_unless_taken)) {
        error = injected(injected_code);
    } else if (::MoveFileExW(extended_path(from).c_str(), extended_path(to).c_str(), 0)) {
        // Without MOVEFILE_REPLACE_EXISTING an existing entry is never replaced.
        return true;
    } else {
        error = error_of(::GetLastError());
    }
    if (error == std::errc::file_exists) return false;
    fail(FileOperation::move, from, to, error);
}

// Windows locks byte ranges of files, not folders, and a sharing mode on the folder would
// also refuse the moves into it. The lock is a named kernel object instead, named after the
// folder's identity (volume and file index): whoever creates it holds the lock, and the
// system destroys it with the last handle, so a killed run lets go as on POSIX. Its name is
// in the global namespace, which every session sees; another machine writing to the same
// share does not see it.
LockResult Folder::lock(bool wait) const noexcept {
    if (lock_ != 0) return LockResult::locked;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(handle_)), &info)) {
        return LockResult::unsupported;
    }
    wchar_t name[80];
    std::swprintf(name, std::size(name), L"Global\\quelvar-folder-%08lx-%08lx%08lx",
                  info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        HANDLE object = ::CreateEventW(nullptr, TRUE, FALSE, name);
        const DWORD error = ::GetLastError();
        if (object != nullptr && error != ERROR_ALREADY_EXISTS) {
            lock_ = reinterpret_cast<std::intptr_t>(object);
            return LockResult::locked;
        }
        if (object != nullptr) {
            ::CloseHandle(object);
        } else if (error != ERROR_ACCESS_DENIED) {  // denied: another user's, so held
            return LockResult::unsupported;
        }
        // Holders keep the output folder's lock for a moment only; one that does not let go
        // within the limit is treated as holding it for good.
        if (!wait || std::chrono::steady_clock::now() >= deadline) return LockResult::busy;
        ::Sleep(5);
    }
}

std::uint64_t available_bytes(const fs::path& folder) {
    // The system answers for folders only; a file answers for the folder that holds it, as
    // statvfs does on POSIX (the caller may pass the nearest existing entry).
    std::wstring extended = extended_path(folder);
    const DWORD attributes = ::GetFileAttributesW(extended.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        extended = extended_path(folder.parent_path());
    }
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(extended.c_str(), &available, nullptr, nullptr)) {
        fail(FileOperation::read_free_space, folder, error_of(::GetLastError()));
    }
    return available.QuadPart;
}

std::optional<FileSpace> file_space(const fs::path& path) noexcept {
    const std::optional<BY_HANDLE_FILE_INFORMATION> info = target_information(path);
    if (!info) return std::nullopt;
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info->nFileSizeHigh) << 32) | info->nFileSizeLow;
    return FileSpace{size, info->dwVolumeSerialNumber, size};
}

std::optional<std::uint64_t> device_of(const fs::path& folder) noexcept {
    const std::optional<BY_HANDLE_FILE_INFORMATION> info = target_information(folder);
    if (!info) return std::nullopt;
    return info->dwVolumeSerialNumber;
}

bool clones_within(const fs::path& /*folder*/) noexcept {
    return false;  // the copy does not clone blocks on Windows
}

}  // namespace quelvar::platform
