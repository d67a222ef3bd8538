// Copying a file on POSIX systems: the destination made new (or cleared for replacing), the
// content moved by the system's methods (posix_file_copy.hpp), then the permission bits and
// times; and the read/write loops that every POSIX system has, whole files or only the data
// segments where SEEK_DATA and SEEK_HOLE tell them apart from the holes.

#include "core/platform/posix_file_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "core/platform/faults.hpp"
#include "core/platform/file_error.hpp"
#include "core/platform/posix_stat_times.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {

namespace {

// Bounds of the buffer of the read/write loops: one read for a small file, few calls for a
// large one.
constexpr std::size_t SMALLEST_BUFFER = std::size_t{64} << 10;
constexpr std::size_t LARGEST_BUFFER = std::size_t{1} << 20;
// Unit of st_blocks.
constexpr std::int64_t BLOCK_UNIT = 512;

// Writes all `size` bytes of `data` at `offset` of the destination, or at its file position
// when `offset` is negative.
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

// A source that is no regular file (a named pipe, a socket, a device, a folder) is never
// copied: what it yields comes from another program or a device, if it ever ends.
[[noreturn]] void refuse_source(const fs::path& src, const fs::path& dst, mode_t mode) {
    fail(FileOperation::not_regular_file, src, dst, S_ISDIR(mode) ? EISDIR : EINVAL);
}

struct stat file_status(int fd, const fs::path& src, const fs::path& dst) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail(FileOperation::read_file_status, src, dst, errno);
    return info;
}

// Moves the content into the destination: by the fastest method without `take`, else
// through this process unless the file system clones. True when the copy is a clone.
bool move_content(Transfer& t, const struct stat& info, const BlockSink* take) {
    if (take == nullptr) {
        copy_content(t, info);
        return false;
    }
    if (info.st_size > 0 && clone_content(t)) return true;
    read_write(t, take);
    return false;
}

// `info` was taken before the first read, which may move the source's access time.
void copy_open_files(Transfer& t, const struct stat& info) {
    if (::fchmod(t.out, info.st_mode & 07777) != 0) t.fail(FileOperation::set_permissions, errno);
    const timespec times[2] = {access_time_of(info), modification_time_of(info)};
    if (::futimens(t.out, times) != 0) t.fail(FileOperation::set_file_times, errno);
}

// Creates `dst`, which must be new, for the copy of the open source `in` of status `info`:
// a clone of it where the system makes one by name (then `cloned`), else an empty file. -1
// with errno set on failure.
int create_new(int in, const struct stat& info, const fs::path& dst, bool& cloned) {
    if (const int error = injected_error(Call::create_exclusive)) {
        errno = error;
        return -1;
    }
    if (info.st_size > 0 && clone_as_new(in, dst)) {
        // Setting its bits and times needs no writing: a clone of a read-only source serves.
        const int fd = ::open(dst.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            cloned = true;
            return fd;
        }
        ::unlink(dst.c_str());  // a clone that cannot be finished: copied instead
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

void Transfer::fail(FileOperation what, int error) const {
    throw FileError(what, src, dst, std::error_code(error, std::generic_category()));
}

void Transfer::moved(std::size_t bytes) {
    moved_ += bytes;
    since_asked_ += bytes;
    if (since_asked_ < CHUNK) return;
    since_asked_ = 0;
    if (checkpoint_) checkpoint_(moved_);
}

Transfer::Transfer(int in, int out, const fs::path& src, const fs::path& dst, std::uint64_t size,
                   const Checkpoint& checkpoint)
    : in(in),
      out(out),
      src(src),
      dst(dst),
      checkpoint_(checkpoint),
      buffer_size_(static_cast<std::size_t>(
          std::clamp<std::uint64_t>(size, SMALLEST_BUFFER, LARGEST_BUFFER))) {}

char* Transfer::buffer() {
    // Not cleared: every byte is read into before it is written.
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size_);
    return buffer_.get();
}

void read_write(Transfer& t, const BlockSink* take) {
    for (;;) {
        const ssize_t n = ::read(t.in, t.buffer(), t.buffer_size());
        if (n == 0) return;
        if (n < 0) {
            if (errno == EINTR) continue;
            t.fail(FileOperation::read_file, errno);
        }
        if (take != nullptr) (*take)(t.buffer(), static_cast<std::size_t>(n));
        write_all(t, t.buffer(), static_cast<std::size_t>(n), -1);
        t.moved(static_cast<std::size_t>(n));
    }
}

void read_write_range(Transfer& t, off_t from, off_t to, bool& /*in_kernel*/) {
    while (from < to) {
        const auto want = std::min(t.buffer_size(), static_cast<std::size_t>(to - from));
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

bool has_holes(const struct stat& info) noexcept {
    return static_cast<std::int64_t>(info.st_blocks) * BLOCK_UNIT <
           static_cast<std::int64_t>(info.st_size);
}

Copied copy_sparse(Transfer& t, off_t size, RangeCopy copy_range) {
#if defined(SEEK_DATA) && defined(SEEK_HOLE)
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
#else
    static_cast<void>(t);
    static_cast<void>(size);
    static_cast<void>(copy_range);
    return Copied::refused;  // no way to tell the holes
#endif
}

namespace {

// Copies `src` to `dst` as copy_file says, moving the content as `move_content` does; true
// when the copy is a clone.
bool copy_file_with(const fs::path& src, const fs::path& dst, bool replace,
                    const Checkpoint& checkpoint, const BlockSink* take) {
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
    bool cloned = false;
    FileHandle out(create_new(in.get(), info, dst, cloned));
    if (out.get() < 0 && errno == EEXIST && replace)
        out = FileHandle(open_existing(src, info, dst));
    if (out.get() < 0) fail(FileOperation::create_file, src, dst, errno);
    try {
        Transfer transfer(in.get(), out.get(), src, dst, static_cast<std::uint64_t>(info.st_size),
                          checkpoint);
        if (!cloned) cloned = move_content(transfer, info, take);
        copy_open_files(transfer, info);
        if (const int error = out.close(); error != 0)
            fail(FileOperation::write_file, src, dst, error);
    } catch (...) {
        ::unlink(dst.c_str());
        throw;
    }
    return cloned;
}

}  // namespace

void copy_file(const fs::path& src, const fs::path& dst, bool replace,
               const Checkpoint& checkpoint) {
    copy_file_with(src, dst, replace, checkpoint, nullptr);
}

CopyKind copy_file_through(const fs::path& src, const fs::path& dst, const Checkpoint& checkpoint,
                           const BlockSink& take) {
    return copy_file_with(src, dst, false, checkpoint, &take) ? CopyKind::cloned
                                                              : CopyKind::written;
}

}  // namespace quelvar::platform
