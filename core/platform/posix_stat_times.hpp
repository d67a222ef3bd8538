#pragma once
// The times of a `struct stat`, which Linux and the BSDs name differently: Linux (and POSIX
// 2008) `st_mtim`, macOS `st_mtimespec`. Nothing else reads them: included by the POSIX
// implementation files and by their tests only.

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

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

/// The modification time in nanoseconds since the Unix epoch.
inline std::int64_t modification_time_ns_of(const struct stat& info) noexcept {
    const timespec time = modification_time_of(info);
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace quelvar::platform
