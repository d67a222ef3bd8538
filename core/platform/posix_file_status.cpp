// Entry questions on Linux and other POSIX systems: one lstat or stat, no path value built.

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/platform/file_error.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/posix_stat_times.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {

std::int64_t modification_time_ns(const fs::path& path) noexcept {
    return modification_time_ns(path.native());
}

std::int64_t modification_time_ns(const std::string& native_text) noexcept {
    struct stat info {};
    // stat follows links, so a link reports its target's time, and a broken link gives 0 just as a
    // missing file does.
    if (::stat(native_text.c_str(), &info) != 0) return 0;
    return modification_time_ns_of(info);
}

FileStatus file_status(const std::string& native_text) noexcept {
    return full_file_status(native_text);  // the same stat tells it all
}

FileStatus full_file_status(const std::string& native_text) noexcept {
    struct stat info {};
    // A failed stat yields a default FileStatus; only a successful one goes through
    // file_status_of, which sets identified.
    if (::stat(native_text.c_str(), &info) != 0) return {};
    return file_status_of(info);
}

bool entry_exists(const std::string& native_text) {
    struct stat info {};
    // lstat looks at the link itself, so a link whose target is gone still exists here.
    if (::lstat(native_text.c_str(), &info) == 0) return true;
    // ENOTDIR means a parent in the path is no folder, as in "a.txt/b" with a.txt a file. Other
    // errors, such as EACCES, leave the question open and throw.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw FileError(FileOperation::test_name, fs::path(native_text),
                    std::error_code(errno, std::generic_category()));
}

}  // namespace quelvar::platform
