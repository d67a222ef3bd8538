/*
 * Copies the content first and sets the times last, because writing the content would itself give
 * the target a new modification time.
 */
#include "ui/file_copy.hpp"

#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#endif

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// Call this straight after the failed system call, since a later call may overwrite errno.
[[noreturn]] void fail(const char* what, const fs::path& from, const fs::path& to) {
    throw fs::filesystem_error(what, from, to, std::error_code(errno, std::generic_category()));
}

}  // namespace

void copy_file_keeping_times(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::status(from).permissions());
#ifdef _WIN32
    fs::last_write_time(to, fs::last_write_time(from));
#else
    // std::filesystem knows no access time, so both times come from the source's status.
    struct stat source {};
    if (::stat(from.c_str(), &source) != 0) fail("cannot read the times of", from, to);
    // utimensat expects the access time first and the modification time second.
    const timespec times[2] = {source.st_atim, source.st_mtim};
    if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) fail("cannot set the times of", from, to);
#endif
}

}  // namespace quelvar
