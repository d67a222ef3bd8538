#pragma once
// Windows handles kept in C runtime descriptors, as the POSIX files keep theirs. Included by
// the Windows implementation files only.

#include <windows.h>

#include <io.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace quelvar::platform {

/// A runtime descriptor that owns `handle`, opened with the runtime's `flags`; -1 with
/// `error` set, and the handle closed, when the runtime has no descriptor left.
inline int descriptor_of(HANDLE handle, int flags, std::error_code& error) noexcept {
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags);
    if (fd < 0) {
        error = {EMFILE, std::generic_category()};
        ::CloseHandle(handle);
        return -1;
    }
    error.clear();
    return fd;
}

}  // namespace quelvar::platform
