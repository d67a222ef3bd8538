// Open files on Windows, through the C runtime's descriptors.

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/platform/faults.hpp"
#include "core/platform/file.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {
namespace {

// Bytes handed to one write call at most.
constexpr std::size_t MAX_IO_CHUNK = std::size_t{1} << 30;

std::error_code last_error() noexcept {
    return {errno, std::generic_category()};
}

}  // namespace

File File::create_exclusive(const fs::path& path, std::error_code& error) noexcept {
    if (const int injected = injected_error(Call::create_exclusive)) {
        error = {injected, std::generic_category()};
        return File();
    }
    int fd = -1;
    _wsopen_s(&fd, path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
              _SH_DENYNO, _S_IREAD | _S_IWRITE);
    error = fd < 0 ? last_error() : std::error_code();
    return File(fd);
}

File File::open_for_sync(const fs::path& path, std::error_code& error) noexcept {
    int fd = -1;
    _wsopen_s(&fd, path.c_str(), _O_RDWR | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0);
    error = fd < 0 ? last_error() : std::error_code();
    return File(fd);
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
