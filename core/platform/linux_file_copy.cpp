// Copying on Linux: a clone where the file system shares blocks, the data segments of a
// sparse source, an in-kernel copy, or sendfile, before the read/write loop every POSIX
// system has. Each method that the file system refuses before moving a byte passes on to the
// next.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/platform/faults.hpp"
#include "core/platform/posix_file_copy.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {
namespace {

bool is_refusal(int error) {
    return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP ||
           error == EINVAL || error == EBADF || error == ETXTBSY || error == EPERM;
}

// A shared-extent clone where the file system offers it: instant, no extra space, and it
// keeps the source's holes.
bool clone(const Transfer& t) {
    if (injected_error(Call::clone) != 0) return false;
    return ::ioctl(t.out, FICLONE, t.in) == 0;
}

// copy_file_range, unless the call was chosen to fail: -1 with errno set, as the kernel fails.
ssize_t copy_file_range_call(const Transfer& t, off_t* in_offset, off_t* out_offset,
                             std::size_t size) {
    if (const int error = injected_error(Call::copy_range)) {
        errno = error;
        return -1;
    }
    return ::copy_file_range(t.in, in_offset, t.out, out_offset, size, 0);
}

// sendfile, unless the call was chosen to fail: -1 with errno set, as the kernel fails.
ssize_t send_file_call(const Transfer& t, std::size_t size) {
    if (const int error = injected_error(Call::send_file)) {
        errno = error;
        return -1;
    }
    return ::sendfile(t.out, t.in, nullptr, size);
}

// Copies the `size` bytes that the source had when its status was read; a file that grows
// meanwhile is copied as it was then.
Copied copy_in_kernel(Transfer& t, off_t size) {
    off_t copied = 0;
    while (copied < size) {
        const auto want = std::min(CHUNK, static_cast<std::size_t>(size - copied));
        const ssize_t n = copy_file_range_call(t, nullptr, nullptr, want);
        if (n > 0) {
            copied += n;
            t.moved(static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            // Some file systems answer "end of file" at once for files they cannot copy;
            // later, the file has shrunk.
            return copied == 0 ? Copied::refused : Copied::all;
        }
        if (errno == EINTR) continue;
        if (copied == 0 && is_refusal(errno)) return Copied::refused;
        t.fail(FileOperation::copy_file, errno);
    }
    return Copied::all;
}

Copied send_file(Transfer& t) {
    off_t sent = 0;
    for (;;) {
        const ssize_t n = send_file_call(t, CHUNK);
        if (n > 0) {
            sent += n;
            t.moved(static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return Copied::all;
        if (errno == EINTR) continue;
        if (sent == 0 && (errno == EINVAL || errno == ENOSYS)) return Copied::refused;
        t.fail(FileOperation::copy_file, errno);
    }
}

// Copies bytes [from, to) to the same offsets of the destination, in the kernel while it
// agrees (`in_kernel` turns false at its first refusal and stays so for later ranges).
void copy_range(Transfer& t, off_t from, off_t to, bool& in_kernel) {
    while (in_kernel && from < to) {
        off_t in_offset = from;
        off_t out_offset = from;
        const auto want = std::min(CHUNK, static_cast<std::size_t>(to - from));
        const ssize_t n = copy_file_range_call(t, &in_offset, &out_offset, want);
        if (n > 0) {
            from += n;
            t.moved(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // "End of file" may be a file system that cannot copy in the kernel; reading tells.
        if (n < 0 && !is_refusal(errno)) t.fail(FileOperation::copy_file, errno);
        in_kernel = false;
    }
    read_write_range(t, from, to, in_kernel);
}

}  // namespace

int open_source(const fs::path& src) {
    // O_NONBLOCK: a named pipe put where a file was must fail the copy, not hang it.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    // Reading then leaves the source's access time alone; only its owner may ask this.
    const int fd = ::open(src.c_str(), flags | O_NOATIME);
    if (fd >= 0 || errno != EPERM) return fd;
    return ::open(src.c_str(), flags);
}

void advise_sequential(int fd) noexcept {
    // Doubles the read-ahead; a refusal changes nothing that matters.
    static_cast<void>(::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL));
}

int sync_and_uncache(int fd, bool flushed) noexcept {
    // Pages still dirty cannot be dropped; synced first, they are clean and go. After a flush
    // of the whole file system a file's fdatasync would flush the disk's cache once more,
    // which on ext4 costs a fraction of a millisecond per file: writing what is still dirty
    // is enough then.
    if (flushed) {
        constexpr unsigned ALL_PAGES_WRITTEN =
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
        if (::sync_file_range(fd, 0, 0, ALL_PAGES_WRITTEN) != 0) return errno;
    } else if (::fdatasync(fd) != 0) {
        return errno;
    }
    static_cast<void>(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED));
    return 0;
}

bool clone_as_new(int /*in*/, const fs::path& /*dst*/) {
    return false;  // Linux clones into the open destination (copy_content)
}

bool clone_content(Transfer& t) {
    return clone(t);
}

void copy_content(Transfer& t, const struct stat& info) {
    // An empty status size may hide content (some virtual file systems); reading finds out.
    if (info.st_size > 0) {
        if (clone(t)) return;
        if (has_holes(info) && copy_sparse(t, info.st_size, copy_range) == Copied::all) return;
        if (copy_in_kernel(t, info.st_size) == Copied::all) return;
    }
    if (send_file(t) == Copied::all) return;
    read_write(t);
}

}  // namespace quelvar::platform
