// Opening folders on POSIX systems; their listings are read by linux_directory.cpp or
// portable_directory.cpp.
//
// Folders are opened relative to their parent's open folder, so that the kernel does not
// resolve the whole path again for every folder, and so that paths longer than PATH_MAX are
// no obstacle; entry types come from the listing, and only links (and entries of unreported
// type) cost a stat, relative to the open folder. std::filesystem's iterator builds a full
// path value for every entry, which costs more than the rest of the walk together.

#include "core/platform/posix_directory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/faults.hpp"
#include "core/platform/posix_stat_times.hpp"

namespace quelvar::platform {
namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

constexpr int OPEN_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Records the descriptor `fd`, or why there is none.
std::error_code adopt(int fd, int& handle) {
    if (fd < 0) return last_error();
    handle = fd;
    return {};
}

}  // namespace

EntryKind kind_of_listed(int fd, const char* name, unsigned char type) noexcept {
    struct stat info {};
    if (type == DT_UNKNOWN) {
        if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::file;
        type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_DIR) return EntryKind::directory;
    if (type != DT_LNK) return EntryKind::file;
    const bool to_folder = ::fstatat(fd, name, &info, 0) == 0 && S_ISDIR(info.st_mode);
    return to_folder ? EntryKind::link_to_directory : EntryKind::file;
}

void Directory::close() noexcept {
    if (stream_ != nullptr) {
        ::closedir(static_cast<DIR*>(stream_));  // closes the descriptor too
    } else if (handle_ >= 0) {
        ::close(handle_);
    }
    stream_ = nullptr;
    handle_ = -1;
}

std::error_code Directory::open(std::string_view path) {
    if (const int error = injected_error(Call::open_folder))
        return {error, std::generic_category()};
    const std::string text(path);
    int fd = -1;
    do {
        fd = ::open(text.c_str(), OPEN_FLAGS);
    } while (fd < 0 && errno == EINTR);
    close();
    return adopt(fd, handle_);
}

std::error_code Directory::open_child(const Directory& parent, const std::string& name,
                                      std::string_view /*path*/) {
    if (const int error = injected_error(Call::open_folder))
        return {error, std::generic_category()};
    int fd = -1;
    do {
        fd = ::openat(parent.handle_, name.c_str(), OPEN_FLAGS | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    close();
    return adopt(fd, handle_);
}

std::error_code Directory::identify(DirectoryId& id) const noexcept {
    struct stat info {};
    if (::fstat(handle_, &info) != 0) return last_error();
    id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return {};
}

std::int64_t Directory::modification_time_ns(const std::string& name,
                                             const std::string& /*path*/) const noexcept {
    struct stat info {};
    if (::fstatat(handle_, name.c_str(), &info, 0) != 0) return 0;
    return modification_time_ns_of(info);
}

FileStatus Directory::file_status(const std::string& name,
                                  const std::string& /*path*/) const noexcept {
    struct stat info {};
    if (::fstatat(handle_, name.c_str(), &info, 0) != 0) return {};
    return file_status_of(info);
}

}  // namespace quelvar::platform
