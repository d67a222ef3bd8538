// Open files on Windows, through the C runtime's descriptors.

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "core/platform/faults.hpp"
#include "core/platform/file.hpp"
#include "core/platform/win32_descriptor.hpp"
#include "core/platform/win32_error.hpp"
#include "core/platform/win32_extended_path.hpp"
#include "core/platform/win32_handle_status.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {
namespace {

// Bytes handed to one read or write call at most.
constexpr std::size_t MAX_IO_CHUNK = std::size_t{1} << 30;

std::error_code last_error() noexcept {
    return {errno, std::generic_category()};
}

// Opens `path` with the system's own call, which takes the extended form (the runtime's
// open takes a path as given), shared for reading and writing as the runtime's default
// is (and for `share` besides), and hands the handle to a runtime descriptor; -1 and
// `error` on failure.
int open_descriptor(const fs::path& path, DWORD access, DWORD disposition, std::error_code& error,
                    DWORD flags = FILE_ATTRIBUTE_NORMAL, DWORD share = 0) noexcept {
    std::wstring extended;
    try {
        extended = extended_path(path);
    } catch (...) {
        error = std::make_error_code(std::errc::not_enough_memory);
        return -1;
    }
    HANDLE handle =
        ::CreateFileW(extended.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | share, nullptr,
                      disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = error_of(::GetLastError());
        return -1;
    }
    return descriptor_of(handle, 0, error);
}

}  // namespace

File File::create_exclusive(const fs::path& path, std::error_code& error) noexcept {
    if (const int injected = injected_error(Call::create_exclusive)) {
        error = {injected, std::generic_category()};
        return File();
    }
    return File(open_descriptor(path, GENERIC_WRITE, CREATE_NEW, error));
}

File File::open_for_sync(const fs::path& path, std::error_code& error) noexcept {
    return File(open_descriptor(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, error));
}

File File::open_for_reading(const fs::path& path, std::error_code& error) noexcept {
    return File(open_descriptor(path, GENERIC_READ, OPEN_EXISTING, error));
}

File File::open_to_read_through(const fs::path& path, std::error_code& error) noexcept {
    // Shared for deletion too, so that a file read at length never stops another program
    // from renaming or removing it.
    return File(open_descriptor(path, GENERIC_READ, OPEN_EXISTING, error, FILE_FLAG_SEQUENTIAL_SCAN,
                                FILE_SHARE_DELETE));
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) static_cast<void>(_close(handle_));
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

File::~File() {
    if (handle_ >= 0) static_cast<void>(_close(handle_));
}

std::size_t File::write_some(const char* data, std::size_t size, std::error_code& error) noexcept {
    if (const int injected = injected_error(Call::write)) {
        error = {injected, std::generic_category()};
        return 0;
    }
    const int written = _write(handle_, data, static_cast<unsigned>(std::min(size, MAX_IO_CHUNK)));
    if (written < 0) {
        error = last_error();
        return 0;
    }
    error.clear();
    return static_cast<std::size_t>(written);
}

std::size_t File::read_some(char* data, std::size_t size, std::error_code& error) noexcept {
    const int read = _read(handle_, data, static_cast<unsigned>(std::min(size, MAX_IO_CHUNK)));
    if (read < 0) {
        error = last_error();
        return 0;
    }
    error.clear();
    return static_cast<std::size_t>(read);
}

std::error_code File::read_status(FileStatus& status) const noexcept {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(handle_));
    if (handle == INVALID_HANDLE_VALUE) return {EBADF, std::generic_category()};
    if (::GetFileType(handle) != FILE_TYPE_DISK)
        return std::make_error_code(std::errc::invalid_argument);
    bool folder = false;
    if (const std::error_code error = handle_status(handle, status, folder)) return error;
    if (folder) return std::make_error_code(std::errc::is_a_directory);
    return {};
}

std::error_code File::take_permissions_of(const fs::path& /*model*/) noexcept {
    return {};  // only a read-only flag exists here, and a read-only target cannot be replaced
}

std::error_code File::sync() noexcept {
    if (const int injected = injected_error(Call::sync)) return {injected, std::generic_category()};
    return _commit(handle_) == 0 ? std::error_code() : last_error();
}

std::error_code File::close() noexcept {
    const int fd = std::exchange(handle_, -1);
    return _close(fd) == 0 ? std::error_code() : last_error();
}

void sync_folder(const fs::path& /*folder*/) noexcept {
    // The rename itself is written through; the call stays a step that a test can end at.
    static_cast<void>(injected_error(Call::sync_folder));
}

}  // namespace quelvar::platform
