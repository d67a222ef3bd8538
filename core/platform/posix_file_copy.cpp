// Copying a file on Linux and other POSIX systems: a clone, a sparse copy or an in-kernel
// copy where the system offers one, a read/write loop otherwise.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <system_error>
#include <utility>

#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#endif

#include "core/platform/faults.hpp"
#include "core/platform/file_copy.hpp"
#include "core/platform/file_error.hpp"
#include "core/platform/posix_stat_times.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {

namespace {

// Bytes moved per system call, and between two questions to the stop predicate: few calls
// for a multi-gigabyte file, yet a stop is seen within a fraction of a second. The kernel
// moves these bytes, so no buffer of this size exists.
constexpr std::size_t CHUNK = std::size_t{32} << 20;
// Buffer of the portable read/write loops.
constexpr std::size_t BUFFER_SIZE = std::size_t{1} << 20;
// Unit of st_blocks.
constexpr std::int64_t BLOCK_UNIT = 512;

[[noreturn]] void fail(FileOperation what, const fs::path& src, const fs::path& dst, int error) {
    throw FileError(what, src, dst, std::error_code(error, std::generic_category()));
}

class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle& operator=(FileHandle&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    /// Closes now, so that a late write error (network file systems) is seen; 0 or errno.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// One copy in progress: both ends, their names for errors, and the checkpoint, called once
// per CHUNK of bytes moved rather than per call (a call may move only a few bytes).
class Transfer {
public:
    Transfer(int in, int out, const fs::path& src, const fs::path& dst,
             const Checkpoint& checkpoint)
        : in(in), out(out), src(src), dst(dst), checkpoint_(checkpoint) {}

    [[noreturn]] void fail(FileOperation what, int error) const {
        platform::fail(what, src, dst, error);
    }

    /// Counts `bytes` as moved; calls the checkpoint when it is due.
    void moved(std::size_t bytes) {
        moved_ += bytes;
        since_asked_ += bytes;
        if (since_asked_ < CHUNK) return;
        since_asked_ = 0;
        if (checkpoint_) checkpoint_(moved_);
    }

    /// The buffer of the read/write loops, made on first use.
    char* buffer() {
        if (!buffer_) buffer_ = std::make_unique<char[]>(BUFFER_SIZE);
        return buffer_.get();
    }

    const int in;
    const int out;
    const fs::path& src;
    const fs::path& dst;

private:
    const Checkpoint& checkpoint_;
    std::uint64_t moved_ = 0;
    std::size_t since_asked_ = 0;
    std::unique_ptr<char[]> buffer_;
};

// A source that is no regular file (a named pipe, a socket, a device, a folder) is never
// copied: what it yields comes from another program or a device, if it ever ends.
[[noreturn]] void refuse_source(const fs::path& src, const fs::path& dst, mode_t mode) {
    fail(FileOperation::not_regular_file, src, dst, S_ISDIR(mode) ? EISDIR : EINVAL);
}

int open_source(const fs::path& src) {
    // O_NONBLOCK: a named pipe put where a file was must fail the copy, not hang it.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
#ifdef O_NOATIME
    // Reading then leaves the source's access time alone; only its owner may ask this.
    const int fd = ::open(src.c_str(), flags | O_NOATIME);
    if (fd >= 0 || errno != EPERM) return fd;
#endif
    return ::open(src.c_str(), flags);
}

// The outcome of one copying method: done, or refused before any byte moved (try the
// next method); failures after some bytes moved are errors.
enum class Copied { all, refused };

// Writes all `size` bytes of `data` at `offset` of the destination, or at its file
// position when `offset` is negative.
void write_all(Transfer& t, const char* data, std::size_t size, off_t offset) {
    for (std::size_t written = 0; written < size;) {
        const ssize_t w = offset < 0 ? ::write(t.out, data + written, size - written)
                                     : ::pwrite(t.out, data + written, size - written,
                                                offset + static_cast<off_t>(written));
        if (w < 0) {
            if (errno == EINTR) continue;
            t.fail(FileOperation::write_file, errno);
        }
        written += static_cast<std::size_t>(w);
    }
}

void read_write(Transfer& t) {
    for (;;) {
        const ssize_t n = ::read(t.in, t.buffer(), BUFFER_SIZE);
        if (n == 0) return;
        if (n < 0) {
            if (errno == EINTR) continue;
            t.fail(FileOperation::read_file, errno);
        }
        write_all(t, t.buffer(), static_cast<std::size_t>(n), -1);
        t.moved(static_cast<std::size_t>(n));
    }
}

#ifdef __linux__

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

// Copies the `size` bytes that the source had when its status was read; a file that
// grows meanwhile is copied as it was then.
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

#endif

#ifdef SEEK_DATA

// Copies bytes [from, to) to the same offsets of the destination; ends early where the
// source now ends.
void read_write_range(Transfer& t, off_t from, off_t to) {
    while (from < to) {
        const auto want = std::min(BUFFER_SIZE, static_cast<std::size_t>(to - from));
        const ssize_t n = ::pread(t.in, t.buffer(), want, from);
        if (n == 0) return;
        if (n < 0) {
            if (errno == EINTR) continue;
            t.fail(FileOperation::read_file, errno);
        }
        write_all(t, t.buffer(), static_cast<std::size_t>(n), from);
        from += n;
        t.moved(static_cast<std::size_t>(n));
    }
}

// Copies bytes [from, to) to the same offsets of the destination, in the kernel while it
// agrees (`in_kernel` turns false at its first refusal and stays so for later ranges).
void copy_range(Transfer& t, off_t from, off_t to, bool& in_kernel) {
#ifdef __linux__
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
#else
    in_kernel = false;
#endif
    read_write_range(t, from, to);
}

// True when the file has fewer allocated blocks than its size needs: it has holes.
bool has_holes(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_blocks) * BLOCK_UNIT <
           static_cast<std::int64_t>(info.st_size);
}

// Copies only the data segments of a source with holes, at their offsets, and then sets
// the size, so that the holes (a trailing one too) take no space in the copy. Refused
// where the file system cannot tell data from holes.
Copied copy_sparse(Transfer& t, off_t size) {
    off_t data = ::lseek(t.in, 0, SEEK_DATA);
    if (data < 0) {
        if (errno != ENXIO) return Copied::refused;
        data = size;  // no data at all: the file is one hole
    }
    bool in_kernel = true;
    while (data < size) {
        off_t hole = ::lseek(t.in, data, SEEK_HOLE);
        if (hole < 0) {
            if (errno == ENXIO) break;  // the file has shrunk below `data`
            t.fail(FileOperation::read_file, errno);
        }
        hole = std::min(hole, size);
        copy_range(t, data, hole, in_kernel);
        if (hole == size) break;
        data = ::lseek(t.in, hole, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole follows
            t.fail(FileOperation::read_file, errno);
        }
    }
    // A file that has shrunk meanwhile ends where it now ends, as a plain copy would.
    struct stat now {};
    if (::fstat(t.in, &now) != 0) t.fail(FileOperation::read_file_status, errno);
    if (::ftruncate(t.out, std::min(size, now.st_size)) != 0)
        t.fail(FileOperation::write_file, errno);
    return Copied::all;
}

#endif

void copy_content(Transfer& t, const struct stat& info) {
    // An empty status size may hide content (some virtual file systems); reading finds out.
    if (info.st_size > 0) {
#ifdef __linux__
        if (clone(t)) return;
#endif
#ifdef SEEK_DATA
        if (has_holes(info) && copy_sparse(t, info.st_size) == Copied::all) return;
#endif
#ifdef __linux__
        if (copy_in_kernel(t, info.st_size) == Copied::all) return;
#endif
    }
#ifdef __linux__
    if (send_file(t) == Copied::all) return;
#endif
    read_write(t);
}

struct stat file_status(int fd, const fs::path& src, const fs::path& dst) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail(FileOperation::read_file_status, src, dst, errno);
    return info;
}

// `info` was taken before the first read, which may move the source's access time.
void copy_open_files(Transfer& t, const struct stat& info) {
    copy_content(t, info);
    if (::fchmod(t.out, info.st_mode & 07777) != 0) t.fail(FileOperation::set_permissions, errno);
    const timespec times[2] = {access_time_of(info), modification_time_of(info)};
    if (::futimens(t.out, times) != 0) t.fail(FileOperation::set_file_times, errno);
}

// Creates `dst`, which must be new, for the copy; -1 with errno set on failure.
int create_new(const fs::path& dst) {
    if (const int error = injected_error(Call::create_exclusive)) {
        errno = error;
        return -1;
    }
    return ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

// Opens an existing `dst` for replacing, unless it is the source under another name:
// truncating it would destroy the source. -1 with errno set on failure.
int open_existing(const fs::path& src, const struct stat& info, const fs::path& dst) {
    FileHandle out(::open(dst.c_str(), O_WRONLY | O_CLOEXEC));
    if (out.get() < 0) return -1;
    const struct stat existing = file_status(out.get(), src, dst);
    if (existing.st_dev == info.st_dev && existing.st_ino == info.st_ino) {
        fail(FileOperation::copy_onto_itself, src, dst, EEXIST);
    }
    if (::ftruncate(out.get(), 0) != 0) fail(FileOperation::write_file, src, dst, errno);
    return out.release();
}

}  // namespace

void copy_file(const fs::path& src, const fs::path& dst, bool replace,
               const Checkpoint& checkpoint) {
    // Told by its status before it is opened: opening a device may already act on it, and
    // a socket cannot be opened at all. A source that cannot be looked at is left to the
    // open below to report.
    if (struct stat before{}; ::stat(src.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
        refuse_source(src, dst, before.st_mode);
    }
    FileHandle in(open_source(src));
    if (in.get() < 0) fail(FileOperation::open_file, src, dst, errno);
    const struct stat info = file_status(in.get(), src, dst);
    if (!S_ISREG(info.st_mode)) refuse_source(src, dst, info.st_mode);  // put there meanwhile
    FileHandle out(create_new(dst));
    if (out.get() < 0 && errno == EEXIST && replace)
        out = FileHandle(open_existing(src, info, dst));
    if (out.get() < 0) fail(FileOperation::create_file, src, dst, errno);
    try {
        Transfer transfer(in.get(), out.get(), src, dst, checkpoint);
        copy_open_files(transfer, info);
        if (const int error = out.close(); error != 0)
            fail(FileOperation::write_file, src, dst, error);
    } catch (...) {
        ::unlink(dst.c_str());
        throw;
    }
}

}  // namespace quelvar::platform
