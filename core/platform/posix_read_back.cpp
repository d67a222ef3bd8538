// Reading a copy back on POSIX systems: synced and its cached pages dropped first (the
// system's part in linux_file_copy.cpp or portable_file_copy.cpp), then read in large blocks.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <system_error>

#include "core/platform/block_buffer.hpp"
#include "core/platform/file_error.hpp"
#include "core/platform/posix_file_copy.hpp"
#include "core/platform/read_back.hpp"
#include "core/platform/read_back_blocks.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {
namespace {

[[noreturn]] void fail(FileOperation what, const fs::path& path, int error) {
    throw FileError(what, path, std::error_code(error, std::generic_category()));
}

// Owns the descriptor for the length of read_from_disk, so the file is closed too when `fail`,
// `checkpoint` or `take` throws. Copying is deleted because a second owner would close the same
// number again, by then perhaps another thread's file.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        // A failed open leaves -1 here, which must not be closed.
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

void read_from_disk(const fs::path& path, const Checkpoint& checkpoint, const BlockSink& take,
                    bool flushed) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) fail(FileOperation::open_file, path, errno);
    // Must come before the first read: pages still cached would answer it from memory, and dirty
    // pages cannot be dropped until written.
    if (const int error = sync_and_uncache(file.get(), flushed); error != 0) {
        fail(FileOperation::write_file, path, error);
    }
    const BlockBuffer block;
    take_blocks_read_back(
        block.data(), BlockBuffer::SIZE,
        [&](char* buffer, std::size_t size) -> std::size_t {
            // Only a read interrupted by a signal is repeated. A short count is passed on as it
            // is, and 0, the file's end, stops the loop in take_blocks_read_back.
            for (;;) {
                const ssize_t n = ::read(file.get(), buffer, size);
                if (n >= 0) return static_cast<std::size_t>(n);
                if (errno != EINTR) fail(FileOperation::read_file, path, errno);
            }
        },
        checkpoint, take);
}

}  // namespace quelvar::platform
