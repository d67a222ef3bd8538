// Entry questions on Windows.

#include <windows.h>

#include "core/platform/entries.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/win32_extended_path.hpp"
#include "core/platform/win32_file_time.hpp"
#include "core/platform/win32_handle_status.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {

// The system's own 100 ns times: the library's last_write_time keeps whole seconds only on
// Windows. One attribute query per file; a link's target takes an open.
std::int64_t modification_time_ns(const fs::path& path) noexcept {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // Asks by path, without opening the file. When the query fails, the time is 0, so a caller
    // can't tell a missing entry from an unreadable one.
    if (!::GetFileAttributesExW(extended_path(path).c_str(), GetFileExInfoStandard, &data))
        return 0;
    // For a link these attributes describe the link itself, so a reparse point of whatever kind
    // goes on to the slower query of its target.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return unix_ns(data.ftLastWriteTime);
    const auto target = target_information(path);
    return target ? unix_ns(target->ftLastWriteTime) : 0;
}

std::int64_t modification_time_ns(const std::string& native_text) noexcept {
    return modification_time_ns(path_from_text(native_text));
}

namespace {

// Fills in the size and the modification time only; the other fields stay as `FileStatus` sets
// them up.
FileStatus listed_status(DWORD size_high, DWORD size_low, const FILETIME& modified) {
    FileStatus status;
    // Widened before the shift, since a DWORD has just 32 bits: high 1 and low 5 give 4294967301.
    status.size = (static_cast<std::uint64_t>(size_high) << 32) | size_low;
    status.mtime_ns = unix_ns(modified);
    return status;
}

}  // namespace

FileStatus file_status(const std::string& native_text) noexcept {
    const fs::path path = path_from_text(native_text);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(extended_path(path).c_str(), GetFileExInfoStandard, &data))
        return {};
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return listed_status(data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
    const auto target = target_information(path);
    // A link whose target can't be queried gives the same empty status as a missing entry.
    if (!target) return {};
    return listed_status(target->nFileSizeHigh, target->nFileSizeLow, target->ftLastWriteTime);
}

// The change time and the file id come from an open handle only.
FileStatus full_file_status(const std::string& native_text) noexcept {
    // Asking for attributes alone lets the open succeed on a file that another program holds
    // unshared; backup semantics are what lets a folder be opened. Links are followed.
    HANDLE handle =
        ::CreateFileW(extended_path(path_from_text(native_text)).c_str(), FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    FileStatus status;
    bool folder = false;
    // An error code is true on failure, hence the negation. The result is kept so that the handle
    // is closed either way.
    const bool read = !handle_status(handle, status, folder);
    ::CloseHandle(handle);
    return read ? status : FileStatus{};
}

bool entry_exists(const std::string& native_text) {
    return entry_type(path_from_text(native_text)) != EntryType::missing;
}

}  // namespace quelvar::platform
