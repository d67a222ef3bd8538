/*
 * Makes the temporary root under a random name and sets file times through the Win32 calls, with
 * paths in their extended form. Failures come out as std::system_error.
 */
#include <windows.h>

#include <random>
#include <system_error>

#include "tests/support/temp_tree.hpp"
#include "tests/support/tree_files.hpp"

namespace fs = std::filesystem;

namespace quelvar::testing {

TempTree::TempTree() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    // CreateDirectoryW fails on a name that exists, so success means this object made the folder
    // itself. Any failure leads to another name, and after 100 of them the constructor throws
    // file_exists whatever the cause was.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = fs::temp_directory_path() /
                                   ("quelvar-test-" + std::to_string(random() % 1'000'000'000));
        if (::CreateDirectoryW(extended_form(candidate).c_str(), nullptr)) {
            root_ = candidate;
            return;
        }
    }
    throw std::system_error(std::make_error_code(std::errc::file_exists), "temporary folder");
}

// Windows keeps times in 100 ns steps from 1601; finer parts are dropped as the system drops
// them. (The library's last_write_time would keep whole seconds only.)
void TempTree::set_mtime(std::string_view rel, std::int64_t seconds, long nanoseconds) const {
    constexpr std::int64_t EPOCH_1601 = 11'644'473'600;  // seconds from 1601 to 1970
    // For 0 seconds and 250 nanoseconds this gives 11'644'473'600 * 10'000'000 + 2 ticks: the last
    // 50 ns are lost in the division.
    const auto ticks =
        static_cast<std::uint64_t>((seconds + EPOCH_1601) * 10'000'000 + nanoseconds / 100);
    // FILETIME takes the low 32 bits first, then the high ones.
    const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, so folders can be given a
    // time too.
    HANDLE file = ::CreateFileW(extended_form(path(rel)).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool done = file != INVALID_HANDLE_VALUE && ::SetFileTime(file, nullptr, &time, &time);
    // Taken before CloseHandle, which may replace the thread's last error.
    const DWORD error = ::GetLastError();
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    if (!done) {
        throw std::system_error(static_cast<int>(error), std::system_category(),
                                "SetFileTime " + std::string(rel));
    }
}

}  // namespace quelvar::testing
