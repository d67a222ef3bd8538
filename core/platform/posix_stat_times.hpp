#pragma once
// The times of a `struct stat`, which Linux and the BSDs name differently: Linux (and POSIX
// 2008) `st_mtim`, macOS `st_mtimespec`. Nothing else reads them: included by the POSIX
// implementation files and by their tests only.

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

#include "core/platform/file_status.hpp"

namespace quelvar::platform {

inline timespec modification_time_of(const struct stat& info) noexcept {
#ifdef __APPLE__
    return info.st_mtimespec;
#else
    return info.st_mtim;
#endif
}

inline timespec access_time_of(const struct stat& info) noexcept {
#ifdef __APPLE__
    return info.st_atimespec;
#else
    return info.st_atim;
#endif
}

inline timespec change_time_of(const struct stat& info) noexcept {
#ifdef __APPLE__
    return info.st_ctimespec;
#else
    return info.st_ctim;
#endif
}

/// Nanoseconds since the Unix epoch of `time`.
inline std::int64_t nanoseconds_of(const timespec& time) noexcept {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

/// The modification time in nanoseconds since the Unix epoch.
inline std::int64_t modification_time_ns_of(const struct stat& info) noexcept {
    return nanoseconds_of(modification_time_of(info));
}

/// The whole status of `info`, its identity included.
inline FileStatus file_status_of(const struct stat& info) noexcept {
    FileStatus status;
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.mtime_ns = modification_time_ns_of(info);
    status.ctime_ns = nanoseconds_of(change_time_of(info));
    status.device = static_cast<std::uint64_t>(info.st_dev);
    status.file_id = {0, static_cast<std::uint64_t>(info.st_ino)};
    status.identified = true;
    return status;
}

}  // namespace quelvar::platform
