#include "core/file_copy.hpp"

#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>
#endif

#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#endif

namespace fs = std::filesystem;

namespace quelvar {

#ifdef _WIN32

namespace {

void copy_with_metadata(const fs::path& src, const fs::path& dst, bool replace) {
    // Read before copying: the copy may move the source's times.
    const auto modified = fs::last_write_time(src);
    const auto permissions = fs::status(src).permissions();
    fs::copy_file(src, dst,
                  replace ? fs::copy_options::overwrite_existing : fs::copy_options::none);
    try {
        fs::last_write_time(dst, modified);
        fs::permissions(dst, permissions);
    } catch (...) {
        std::error_code ec;
        fs::remove(dst, ec);
        throw;
    }
}

}  // namespace

#else

namespace {

// Large enough that a multi-gigabyte file needs only a few system calls; the kernel moves
// the bytes, so no buffer of this size exists.
constexpr std::size_t KERNEL_CHUNK = std::size_t{1} << 30;
// Buffer of the portable read/write loop.
constexpr std::size_t BUFFER_SIZE = std::size_t{1} << 20;

[[noreturn]] void fail(const char* what, const fs::path& src, const fs::path& dst, int error) {
    throw fs::filesystem_error(what, src, dst, std::error_code(error, std::generic_category()));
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

#ifdef __linux__

bool is_refusal(int error) {
    return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP ||
           error == EINVAL || error == EBADF || error == ETXTBSY || error == EPERM;
}

// Copies the `size` bytes that the source had when its status was read; a file that
// grows meanwhile is copied as it was then.
Copied copy_in_kernel(int in, int out, off_t size, const fs::path& src, const fs::path& dst) {
    // A shared-extent clone where the file system offers it: instant and no extra space.
    if (::ioctl(out, FICLONE, in) == 0) return Copied::all;
    off_t copied = 0;
    while (copied < size) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, KERNEL_CHUNK, 0);
        if (n > 0) {
            copied += n;
            continue;
        }
        if (n == 0) {
            // Some file systems answer "end of file" at once for files they cannot copy;
            // later, the file has shrunk.
            return copied == 0 ? Copied::refused : Copied::all;
        }
        if (errno == EINTR) continue;
        if (copied == 0 && is_refusal(errno)) return Copied::refused;
        fail("cannot copy file", src, dst, errno);
    }
    return Copied::all;
}

Copied send_file(int in, int out, const fs::path& src, const fs::path& dst) {
    off_t sent = 0;
    for (;;) {
        const ssize_t n = ::sendfile(out, in, nullptr, KERNEL_CHUNK);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n == 0) return Copied::all;
        if (errno == EINTR) continue;
        if (sent == 0 && (errno == EINVAL || errno == ENOSYS)) return Copied::refused;
        fail("cannot copy file", src, dst, errno);
    }
}

#endif

void read_write(int in, int out, const fs::path& src, const fs::path& dst) {
    const auto buffer = std::make_unique<char[]>(BUFFER_SIZE);
    for (;;) {
        const ssize_t n = ::read(in, buffer.get(), BUFFER_SIZE);
        if (n == 0) return;
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot read file", src, dst, errno);
        }
        for (ssize_t written = 0; written < n;) {
            const ssize_t w =
                ::write(out, buffer.get() + written, static_cast<std::size_t>(n - written));
            if (w < 0) {
                if (errno == EINTR) continue;
                fail("cannot write file", src, dst, errno);
            }
            written += w;
        }
    }
}

void copy_content(int in, int out, const struct stat& info, const fs::path& src,
                  const fs::path& dst) {
#ifdef __linux__
    // An empty status size may hide content (some virtual file systems); reading finds out.
    if (info.st_size > 0 && copy_in_kernel(in, out, info.st_size, src, dst) == Copied::all) return;
    if (send_file(in, out, src, dst) == Copied::all) return;
#else
    (void)info;
#endif
    read_write(in, out, src, dst);
}

struct stat file_status(int fd, const fs::path& src, const fs::path& dst) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail("cannot read file status", src, dst, errno);
    return info;
}

// `info` was taken before the first read, which may move the source's access time.
void copy_open_files(int in, const struct stat& info, int out, const fs::path& src,
                     const fs::path& dst) {
    copy_content(in, out, info, src, dst);
    if (::fchmod(out, info.st_mode & 07777) != 0) fail("cannot set permissions", src, dst, errno);
#ifdef __APPLE__
    const timespec times[2] = {info.st_atimespec, info.st_mtimespec};
#else
    const timespec times[2] = {info.st_atim, info.st_mtim};
#endif
    if (::futimens(out, times) != 0) fail("cannot set file times", src, dst, errno);
}

// Opens an existing `dst` for replacing, unless it is the source under another name:
// truncating it would destroy the source. -1 with errno set on failure.
int open_existing(const fs::path& src, const struct stat& info, const fs::path& dst) {
    FileHandle out(::open(dst.c_str(), O_WRONLY | O_CLOEXEC));
    if (out.get() < 0) return -1;
    const struct stat existing = file_status(out.get(), src, dst);
    if (existing.st_dev == info.st_dev && existing.st_ino == info.st_ino) {
        fail("cannot copy a file onto itself", src, dst, EEXIST);
    }
    if (::ftruncate(out.get(), 0) != 0) fail("cannot write file", src, dst, errno);
    return out.release();
}

void copy_with_metadata(const fs::path& src, const fs::path& dst, bool replace) {
    FileHandle in(open_source(src));
    if (in.get() < 0) fail("cannot open file", src, dst, errno);
    const struct stat info = file_status(in.get(), src, dst);
    if (!S_ISREG(info.st_mode)) {
        fail("cannot copy file", src, dst, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    FileHandle out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0 && errno == EEXIST && replace)
        out = FileHandle(open_existing(src, info, dst));
    if (out.get() < 0) fail("cannot create file", src, dst, errno);
    try {
        copy_open_files(in.get(), info, out.get(), src, dst);
        if (const int error = out.close(); error != 0) fail("cannot write file", src, dst, error);
    } catch (...) {
        ::unlink(dst.c_str());
        throw;
    }
}

}  // namespace

#endif

void copy_file_with_metadata(const fs::path& src, const fs::path& dst) {
    copy_with_metadata(src, dst, true);
}

void copy_file_to_new(const fs::path& src, const fs::path& dst) {
    copy_with_metadata(src, dst, false);
}

}  // namespace quelvar
