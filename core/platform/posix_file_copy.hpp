#pragma once
// How a POSIX system moves a file's bytes for copy_file: the read/write loops every system
// has (posix_file_copy.cpp), and the choice among them and the system's own faster calls,
// made once in linux_file_copy.cpp and once in portable_file_copy.cpp, one of which CMake
// picks. The same files open a file that is read through for its content alone.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/platform/file_copy.hpp"
#include "core/platform/file_error.hpp"

namespace quelvar::platform {

/// Bytes moved between two questions to the checkpoint, and per in-kernel call.
inline constexpr std::size_t CHUNK = std::size_t{32} << 20;

/// One copy in progress: both ends, their names for errors, and the checkpoint, called once
/// per CHUNK of bytes moved rather than per call (a call may move only a few bytes).
class Transfer {
public:
    /// A copy of the source `in` of `size` bytes (when its status was read) to `dst`.
    Transfer(int in, int out, const std::filesystem::path& src, const std::filesystem::path& dst,
             std::uint64_t size, const Checkpoint& checkpoint);

    /// Throws FileError with `what`, both paths and `error`.
    [[noreturn]] void fail(FileOperation what, int error) const;

    /// Counts `bytes` as moved; calls the checkpoint when it is due.
    void moved(std::size_t bytes);

    /// The buffer of the read/write loops, made on first use, and its size: the source's size,
    /// within 64 KiB and 1 MiB.
    char* buffer();
    std::size_t buffer_size() const noexcept { return buffer_size_; }

    const int in;
    const int out;
    const std::filesystem::path& src;
    const std::filesystem::path& dst;

private:
    const Checkpoint& checkpoint_;
    std::uint64_t moved_ = 0;
    std::size_t since_asked_ = 0;
    std::size_t buffer_size_;
    std::unique_ptr<char[]> buffer_;
};

/// The outcome of one copying method: done, or refused before any byte moved (try the next
/// method); failures after some bytes moved are errors.
enum class Copied { all, refused };

/// Copies the bytes [from, to) of the source to the same offsets of the destination; ends early
/// where the source now ends. `in_kernel` lets the system copy them itself, and turns false
/// once it refuses.
using RangeCopy = void (*)(Transfer& t, off_t from, off_t to, bool& in_kernel);

/// Copies the source from its position to its end by reading and writing, handing each block
/// to `take` first when there is one. Throws FileError.
void read_write(Transfer& t, const BlockSink* take = nullptr);

/// A RangeCopy that reads and writes, leaving `in_kernel` alone.
void read_write_range(Transfer& t, off_t from, off_t to, bool& in_kernel);

/// True when the file of status `info` has fewer allocated blocks than its size needs.
bool has_holes(const struct stat& info) noexcept;

/// Copies only the data segments of a source of `size` bytes with holes, each by `copy_range`, then
/// sets the destination's size, so that its holes take no space. Refused where the system cannot
/// tell data from holes. Throws FileError.
Copied copy_sparse(Transfer& t, off_t size, RangeCopy copy_range);

// The system's part, defined by the POSIX set that CMake picks.

/// Opens the source `src` for reading without blocking on a named pipe; -1 with errno set.
int open_source(const std::filesystem::path& src);

/// Tells the system that the open file `fd` will be read once from start to end, where it
/// takes such advice.
void advise_sequential(int fd) noexcept;

/// Makes the content written to the open file `fd` durable and drops the system's cached
/// pages of it, so that reading it next reads the disk, as far as the system lets a process
/// ask that; 0, or the errno of a sync that failed. `flushed`: the file system was made
/// durable since the file was written, so only pages still dirty need writing.
int sync_and_uncache(int fd, bool flushed) noexcept;

/// Makes `dst`, which must not exist, share the blocks of the open source `in` where the
/// system clones by name; true when it did, false (nothing made) when it cannot.
bool clone_as_new(int in, const std::filesystem::path& dst);

/// Makes the open, empty destination share the blocks of the source where the file system
/// clones into an open file; true when it did.
bool clone_content(Transfer& t);

/// Copies the content of the source of status `info` into the empty destination, by the fastest
/// method the system agrees to. Throws FileError.
void copy_content(Transfer& t, const struct stat& info);

}  // namespace quelvar::platform
