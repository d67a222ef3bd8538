#pragma once
// File times and the entry behind a link on Windows. Included by the Windows implementation
// files only.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/platform/win32_extended_path.hpp"

namespace quelvar::platform {

/// Nanoseconds since the Unix epoch of a count of 100 ns steps since 1601.
inline std::int64_t unix_ns(std::int64_t ticks) {
    constexpr std::int64_t EPOCH_1601_TICKS = 116'444'736'000'000'000;
    return (ticks - EPOCH_1601_TICKS) * 100;
}

/// Nanoseconds since the Unix epoch of a FILETIME (100 ns steps since 1601).
inline std::int64_t unix_ns(const FILETIME& time) {
    return unix_ns((static_cast<std::int64_t>(time.dwHighDateTime) << 32) |
                   static_cast<std::int64_t>(time.dwLowDateTime));
}

/// Nanoseconds since the Unix epoch of a time as the handle queries give it (100 ns steps
/// since 1601).
inline std::int64_t unix_ns(const LARGE_INTEGER& time) {
    return unix_ns(static_cast<std::int64_t>(time.QuadPart));
}

/// What the system tells of the entry at `path`, a link followed to its target; nothing when
/// it cannot be opened (a broken link among the reasons).
inline std::optional<BY_HANDLE_FILE_INFORMATION> target_information(
    const std::filesystem::path& path) {
    HANDLE handle = ::CreateFileW(extended_path(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    if (!read) return std::nullopt;
    return info;
}

}  // namespace quelvar::platform
