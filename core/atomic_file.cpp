#include "core/atomic_file.hpp"

#include "core/file_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// Small enough to keep memory flat for huge manifests, large enough that a manifest of
// many thousand records takes few system calls.
constexpr std::size_t BUFFER_SIZE = std::size_t{64} * 1024;
constexpr std::size_t MAX_IO_CHUNK = std::size_t{1} << 30;

std::error_code last_error() {
    return {errno, std::generic_category()};
}

[[noreturn]] void fail(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, last_error());
}

#ifdef _WIN32
int open_new(const fs::path& path) {
    int fd = -1;
    _wsopen_s(&fd, path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
              _SH_DENYNO, _S_IREAD | _S_IWRITE);
    return fd;
}
int open_existing(const fs::path& path) {
    int fd = -1;
    _wsopen_s(&fd, path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0);
    return fd;
}
long long write_some(int fd, const char* data, std::size_t size) {
    return _write(fd, data, static_cast<unsigned>(std::min(size, MAX_IO_CHUNK)));
}
int sync_file(int fd) {
    return _commit(fd);
}
int close_file_descriptor(int fd) {
    return _close(fd);
}
void sync_folder(const fs::path&) noexcept {}  // the rename itself is written through
#else
int open_new(const fs::path& path) {
    // 0666 lets the umask decide, as for any newly created file.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
int open_existing(const fs::path& path) {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}
long long write_some(int fd, const char* data, std::size_t size) {
    return ::write(fd, data, std::min(size, MAX_IO_CHUNK));
}
int sync_file(int fd) {
    return ::fsync(fd);
}
int close_file_descriptor(int fd) {
    return ::close(fd);
}

// Makes the rename itself durable. Some file systems refuse fsync on folders; the file is in
// place either way, so failures are ignored.
void sync_folder(const fs::path& folder) noexcept {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    static_cast<void>(::fsync(fd));
    static_cast<void>(::close(fd));
}
#endif

// A fixed-length name, so a long target name cannot push it past the name length limit;
// the leading dot keeps a left-over from a crash out of hidden-excluding scans.
fs::path temp_name(std::uint64_t random) {
    char text[40];
    std::snprintf(text, sizeof text, ".quelvar-%016llx.tmp",
                  static_cast<unsigned long long>(random));
    return fs::path(text);
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(fs::path target) : target_(std::move(target)) {
    std::random_device random;
    const fs::path folder = target_.parent_path();
    for (int attempt = 0; fd_ < 0; ++attempt) {
        const std::uint64_t bits = (std::uint64_t{random()} << 32) ^ random();
        temp_ = folder / temp_name(bits);
        fd_ = open_new(temp_);
        if (fd_ < 0 && (errno != EEXIST || attempt >= 100)) {
            throw fs::filesystem_error("cannot create a temporary file", target_, temp_,
                                       last_error());
        }
    }
#ifndef _WIN32
    // A replaced file keeps its permission bits, as it would when overwritten in place.
    struct stat existing {};
    if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        ::fchmod(fd_, existing.st_mode & 07777) != 0) {
        const std::error_code error = last_error();
        close_file();
        std::error_code ignored;
        fs::remove(temp_, ignored);
        throw fs::filesystem_error("cannot set the permissions of a temporary file", target_, temp_,
                                   error);
    }
#endif
    buffer_.reserve(BUFFER_SIZE);
}

AtomicFileWriter::~AtomicFileWriter() {
    close_file();
    if (!committed_) {
        std::error_code ignored;
        fs::remove(temp_, ignored);
    }
}

void AtomicFileWriter::write(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= BUFFER_SIZE) flush_buffer();
}

void AtomicFileWriter::flush_buffer() {
    const char* data = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
        const long long written = write_some(fd_, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw fs::filesystem_error("cannot write file", target_, last_error());
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    buffer_.clear();
}

void AtomicFileWriter::close_file() noexcept {
    if (fd_ >= 0) static_cast<void>(close_file_descriptor(fd_));
    fd_ = -1;
}

void AtomicFileWriter::commit(const std::function<void(const fs::path&)>& before_rename) {
    flush_buffer();
    if (sync_file(fd_) != 0) fail("cannot write file", target_);
    const int fd = std::exchange(fd_, -1);
    if (close_file_descriptor(fd) != 0) fail("cannot write file", target_);
    if (before_rename) before_rename(temp_);
    fs::rename(temp_, target_);
    committed_ = true;
    sync_folder(target_.parent_path());
}

void write_file_atomically(const fs::path& target, std::string_view content) {
    AtomicFileWriter writer(target);
    writer.write(content);
    writer.commit();
}

void copy_file_atomically(const fs::path& source, const fs::path& target) {
    AtomicFileWriter writer(target);
    writer.commit([&](const fs::path& temp) {
        // The fast copy keeps content, both times and the permission bits; it is made durable
        // before the rename puts it in the target's place.
        copy_file_with_metadata(source, temp);
        const int fd = open_existing(temp);
        if (fd < 0) fail("cannot open file", temp);
        const int synced = sync_file(fd);
        static_cast<void>(close_file_descriptor(fd));
        if (synced != 0) fail("cannot write file", temp);
    });
}

}  // namespace quelvar
