// Entry questions on Windows, through std::filesystem.

#include <chrono>
#include <system_error>

#include "core/platform/file_status.hpp"
#include "core/platform/paths.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {

std::int64_t modification_time_ns(const fs::path& path) noexcept {
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    if (ec) return 0;
    // file_clock::to_sys rather than clock_cast, which the MinGW library lacks.
    const auto system = std::chrono::file_clock::to_sys(time);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count();
}

std::int64_t modification_time_ns(const std::string& native_text) noexcept {
    return modification_time_ns(path_from_text(native_text));
}

bool entry_exists(const std::string& native_text) {
    return fs::symlink_status(path_from_text(native_text)).type() != fs::file_type::not_found;
}

}  // namespace quelvar::platform
