// Copying with what every POSIX system has: the data segments of a sparse source, or the
// whole file, read and written in large blocks. On macOS a clone comes first (apple_calls.hpp).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/apple_calls.hpp"
#include "core/platform/posix_file_copy.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {

int open_source(const fs::path& src) {
    // O_NONBLOCK: a named pipe put where a file was must fail the copy, not hang it.
    return ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

void advise_sequential(int /*fd*/) noexcept {
    // posix_fadvise is optional in POSIX, and macOS lacks it; its read-ahead does well alone.
}

int sync_and_uncache(int fd, bool /*flushed*/) noexcept {
    if (::fsync(fd) != 0) return errno;
#ifdef F_NOCACHE
    // macOS: the reads that follow bypass the unified buffer cache.
    static_cast<void>(::fcntl(fd, F_NOCACHE, 1));
#endif
    return 0;
}

bool clone_as_new(int in, const fs::path& dst) {
    // Any refusal (no clones on this file system, another volume, a name taken) leaves the
    // copy to the loops below, which report what is really wrong.
    return apple::clone_new_file(in, dst.c_str()) == 0;
}

bool clone_content(Transfer& /*t*/) {
    return false;  // macOS clones by name, when the destination is made (clone_as_new)
}

void copy_content(Transfer& t, const struct stat& info) {
    if (info.st_size > 0 && has_holes(info) &&
        copy_sparse(t, info.st_size, read_write_range) == Copied::all) {
        return;
    }
    read_write(t);
}

}  // namespace quelvar::platform
