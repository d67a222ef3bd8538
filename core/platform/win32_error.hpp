#pragma once
// Windows error codes as the Core tells them apart: the conditions it tests by their portable
// name (a missing entry, a taken name, another volume, no access, no space) become errno
// values; others keep their Windows code. Included by the Windows implementation files only.

#include <windows.h>

#include <cerrno>
#include <system_error>

namespace quelvar::platform {

inline std::error_code error_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return {ENOENT, std::generic_category()};
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return {EEXIST, std::generic_category()};
        case ERROR_NOT_SAME_DEVICE:
            return {EXDEV, std::generic_category()};
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return {EACCES, std::generic_category()};
        case ERROR_DIRECTORY:
            return {ENOTDIR, std::generic_category()};
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return {ENOSPC, std::generic_category()};
        default:
            return {static_cast<int>(code), std::system_category()};
    }
}

}  // namespace quelvar::platform
