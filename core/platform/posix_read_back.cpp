// Reading a copy back on POSIX systems: synced and its cached pages dropped first (the
// system's part in linux_file_copy.cpp or portable_file_copy.cpp), then read in large blocks.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <system_error>

#include "core/platform/faults.hpp"
#include "core/platform/file_error.hpp"
#include "core/platform/posix_file_copy.hpp"
#include "core/platform/read_back.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {
namespace {

constexpr std::size_t BLOCK_SIZE = std::size_t{1} << 20;

[[noreturn]] void fail(FileOperation what, const fs::path& path, int error) {
    throw FileError(what, path, std::error_code(error, std::generic_category()));
}

// One buffer per reading thread, kept between files.
char* block_buffer() {
    thread_local const std::unique_ptr<char[]> buffer(new char[BLOCK_SIZE]);
    return buffer.get();
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

void read_from_disk(const fs::path& path, const Checkpoint& checkpoint, const BlockSink& take) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) fail(FileOperation::open_file, path, errno);
    if (const int error = sync_and_uncache(file.get()); error != 0) {
        fail(FileOperation::write_file, path, error);
    }
    // A test's chosen fault stands for a disk that kept other bytes than it was given.
    const bool changed = injected_error(Call::read_back) != 0;
    char* const buffer = block_buffer();
    std::uint64_t read_so_far = 0;
    std::uint64_t since_asked = 0;
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, BLOCK_SIZE);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(FileOperation::read_file, path, errno);
        }
        if (changed && read_so_far == 0) {
            if (n == 0) {
                const char extra = 0;
                take(&extra, 1);
                return;
            }
            buffer[0] = static_cast<char>(buffer[0] ^ 1);
        }
        if (n == 0) return;
        take(buffer, static_cast<std::size_t>(n));
        read_so_far += static_cast<std::uint64_t>(n);
        since_asked += static_cast<std::uint64_t>(n);
        if (since_asked >= (std::uint64_t{32} << 20)) {
            since_asked = 0;
            if (checkpoint) checkpoint(read_so_far);
        }
    }
}

}  // namespace quelvar::platform
