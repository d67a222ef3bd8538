// Open files on Linux and other POSIX systems.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/platform/faults.hpp"
#include "core/platform/file.hpp"
#include "core/platform/posix_file_copy.hpp"
#include "core/platform/posix_stat_times.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {
namespace {

// Bytes handed to one read or write call at most.
constexpr std::size_t MAX_IO_CHUNK = std::size_t{1} << 30;

// Must directly follow the failed call, as a later one may overwrite errno.
std::error_code last_error() noexcept {
    return {errno, std::generic_category()};
}

}  // namespace

// O_EXCL makes a taken name fail with EEXIST, even a dangling link, so existing content is never
// truncated.
File File::create_exclusive(const fs::path& path, std::error_code& error) noexcept {
    if (const int injected = injected_error(Call::create_exclusive)) {
        error = {injected, std::generic_category()};
        return File();
    }
    // 0666 lets the umask decide, as for any newly created file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Success clears an error left from an earlier call; on failure the File holds -1, which the
    // destructor does not close.
    error = fd < 0 ? last_error() : std::error_code();
    return File(fd);
}

// fsync needs no write access, so a read-only descriptor serves for files that may not be written.
File File::open_for_sync(const fs::path& path, std::error_code& error) noexcept {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    error = fd < 0 ? last_error() : std::error_code();
    return File(fd);
}

// A folder opens here too; read_status is what turns it away.
File File::open_for_reading(const fs::path& path, std::error_code& error) noexcept {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    error = fd < 0 ? last_error() : std::error_code();
    return File(fd);
}

File File::open_to_read_through(const fs::path& path, std::error_code& error) noexcept {
    int fd = -1;
    // A signal can interrupt the open before it yields a descriptor, so only EINTR is tried again.
    do {
        fd = open_source(path);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = last_error();
        return File();
    }
    advise_sequential(fd);
    error.clear();
    return File(fd);
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
    // Without this test, assigning a File to itself would close its descriptor and then keep the
    // stale number.
    if (this != &other) {
        if (handle_ >= 0) static_cast<void>(::close(handle_));
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

// An error from this close is lost; calling close() first is the way to see it.
File::~File() {
    if (handle_ >= 0) static_cast<void>(::close(handle_));
}

// May write less than asked, so the caller continues from the returned count: of 3 GiB, one call
// takes 1 GiB at most. An interrupted write comes back as an error, not retried.
std::size_t File::write_some(const char* data, std::size_t size, std::error_code& error) noexcept {
    if (const int injected = injected_error(Call::write)) {
        error = {injected, std::generic_category()};
        return 0;
    }
    const ssize_t written = ::write(handle_, data, std::min(size, MAX_IO_CHUNK));
    if (written < 0) {
        error = last_error();
        return 0;
    }
    error.clear();
    return static_cast<std::size_t>(written);
}

std::size_t File::read_some(char* data, std::size_t size, std::error_code& error) noexcept {
    const ssize_t read = ::read(handle_, data, std::min(size, MAX_IO_CHUNK));
    // Zero has two meanings, told apart by `error`: set, the read failed; clear, the file has
    // ended (for a nonzero `size`).
    if (read < 0) {
        error = last_error();
        return 0;
    }
    error.clear();
    return static_cast<std::size_t>(read);
}

// Asks the descriptor and not a path, so the answer holds for the open file even if its name now
// leads elsewhere. `status` is left untouched on failure.
std::error_code File::read_status(FileStatus& status) const noexcept {
    struct stat info {};
    if (::fstat(handle_, &info) != 0) return last_error();
    if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    status = file_status_of(info);
    return {};
}

std::error_code File::take_permissions_of(const fs::path& model) noexcept {
    // A replaced file keeps its permission bits, as it would when overwritten in place.
    struct stat existing {};
    // No regular file at `model` means nothing to take over: the bits stay as created, and that
    // counts as success.
    if (::stat(model.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return {};
    // The mask drops the file type: 0100644 becomes 0644. fchmod ignores the umask, so the bits
    // arrive exactly.
    if (::fchmod(handle_, existing.st_mode & 07777) != 0) return last_error();
    return {};
}

std::error_code File::sync() noexcept {
    if (const int injected = injected_error(Call::sync)) return {injected, std::generic_category()};
    return ::fsync(handle_) == 0 ? std::error_code() : last_error();
}

std::error_code File::close() noexcept {
    // Given up before the result is known, so the destructor cannot close the same number again,
    // even after a failed close.
    const int fd = std::exchange(handle_, -1);
    return ::close(fd) == 0 ? std::error_code() : last_error();
}

// Syncing the folder is what makes a new or renamed name in it durable, beyond the file's own
// sync. An empty path, as the parent of a bare file name, means the current folder. Failures go
// unreported.
void sync_folder(const fs::path& folder) noexcept {
    static_cast<void>(injected_error(Call::sync_folder));
    // Some file systems refuse fsync on folders.
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    static_cast<void>(::fsync(fd));
    static_cast<void>(::close(fd));
}

}  // namespace quelvar::platform
