#pragma once
// The whole status of an open handle on Windows: size, times and identity. Included by the
// Windows implementation files only.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <system_error>

#include "core/platform/file_status.hpp"
#include "core/platform/win32_error.hpp"
#include "core/platform/win32_file_time.hpp"

namespace quelvar::platform {

/// Reads the status of the open `handle` into `status`, and whether it is a folder into
/// `folder`; the error when it cannot be read.
inline std::error_code handle_status(HANDLE handle, FileStatus& status, bool& folder) noexcept {
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        return error_of(::GetLastError());
    FileStatus read;
    read.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    read.mtime_ns = unix_ns(basic.LastWriteTime);
    read.ctime_ns = unix_ns(basic.ChangeTime);
    // The 128-bit id and the 64-bit serial number where the system has them (ReFS needs all
    // 128 bits to tell files apart); the 64-bit index of older systems otherwise. One system
    // answers one way for all its files, so the two never meet in one cache.
    FILE_ID_INFO id{};
    if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        static_assert(sizeof id.FileId.Identifier == 2 * sizeof(std::uint64_t));
        read.device = id.VolumeSerialNumber;
        std::memcpy(&read.file_id.low, id.FileId.Identifier, sizeof read.file_id.low);
        std::memcpy(&read.file_id.high, id.FileId.Identifier + sizeof read.file_id.low,
                    sizeof read.file_id.high);
    } else {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(handle, &info)) return error_of(::GetLastError());
        read.device = info.dwVolumeSerialNumber;
        read.file_id.low =
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    read.identified = true;
    status = read;
    folder = standard.Directory != FALSE;
    return {};
}

}  // namespace quelvar::platform
