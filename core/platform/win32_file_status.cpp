// Entry questions on Windows.

#include <windows.h>

#include "core/platform/entries.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/win32_extended_path.hpp"
#include "core/platform/win32_file_time.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {

// The system's own 100 ns times: the library's last_write_time keeps whole seconds only on
// Windows. One attribute query per file; a link's target takes an open.
std::int64_t modification_time_ns(const fs::path& path) noexcept {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(extended_path(path).c_str(), GetFileExInfoStandard, &data))
        return 0;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return unix_ns(data.ftLastWriteTime);
    const auto target = target_information(path);
    return target ? unix_ns(target->ftLastWriteTime) : 0;
}

std::int64_t modification_time_ns(const std::string& native_text) noexcept {
    return modification_time_ns(path_from_text(native_text));
}

FileStatus file_status(const std::string& native_text) noexcept {
    const fs::path path = path_from_text(native_text);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(extended_path(path).c_str(), GetFileExInfoStandard, &data))
        return {};
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return {(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                unix_ns(data.ftLastWriteTime)};
    }
    const auto target = target_information(path);
    if (!target) return {};
    return {(static_cast<std::uint64_t>(target->nFileSizeHigh) << 32) | target->nFileSizeLow,
            unix_ns(target->ftLastWriteTime)};
}

bool entry_exists(const std::string& native_text) {
    return entry_type(path_from_text(native_text)) != EntryType::missing;
}

}  // namespace quelvar::platform
