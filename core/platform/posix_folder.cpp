// The platform calls on POSIX systems, and moves that never replace as every POSIX system can
// make them (posix_folder.hpp); linux_folder.cpp or portable_folder.cpp adds the system's own.

#include "core/platform/file_error.hpp"
#include "core/platform/platform.hpp"

#include "core/platform/faults.hpp"
#include "core/platform/posix_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace quelvar::platform {
namespace {

[[noreturn]] void fail(FileOperation what, const fs::path& path, int error) {
    throw FileError(what, path, std::error_code(error, std::generic_category()));
}

[[noreturn]] void fail(FileOperation what, const fs::path& from, const fs::path& to, int error) {
    throw FileError(what, from, to, std::error_code(error, std::generic_category()));
}

fs::path name_path(std::string_view name) {
    return fs::path(std::string(name));
}

// O_NOFOLLOW makes a link at the last component fail; O_DIRECTORY makes anything but a folder
// fail. Either way nothing outside the parent is opened.
constexpr int CHILD_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// What linkat answers where the file system has no hard links (FAT, exFAT, many network
// shares) or they are not allowed to this process.
bool no_hard_links(int error) {
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS ||
           error == EMLINK;
}

// A test, then a rename. Between the two another program can put an entry under `to_name`:
// a folder moved fails on a file, a link or a folder with something in it there, but replaces
// an empty folder made in that instant; a file moved (where the file system has no hard
// links) replaces a file or a link made in that instant. Only a rename that refuses to
// replace by itself rules this out.
int checked_rename(int from, const char* name, int to, const char* to_name) {
    struct stat info {};
    if (::fstatat(to, to_name, &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::renameat(from, name, to, to_name) == 0 ? 0 : errno;
}

}  // namespace

int rename_no_replace_portably(int from, const char* name, int to, const char* to_name) noexcept {
    struct stat info {};
    if (::fstatat(from, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISDIR(info.st_mode)) return checked_rename(from, name, to, to_name);
    // A file gets its second name in one step that fails on a taken name; then the first
    // name goes. Until it has gone (an instant, unless the process dies) both name the file,
    // which a take-back tells by same_file.
    if (::linkat(from, name, to, to_name, 0) != 0) {
        const int error = errno;
        return no_hard_links(error) ? checked_rename(from, name, to, to_name) : error;
    }
    if (::unlinkat(from, name, 0) == 0) return 0;
    const int error = errno;
    ::unlinkat(to, to_name, 0);  // the second name goes again: nothing moved
    return error;
}

Folder::Folder(int handle, fs::path path) noexcept : handle_(handle), path_(std::move(path)) {}

Folder Folder::open(const fs::path& path) {
    if (const int error = injected_error(Call::open_folder))
        fail(FileOperation::open_folder, path, error);
    const int handle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) fail(FileOperation::open_folder, path, errno);
    return Folder(handle, path);
}

Folder::Folder(Folder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(handle_);
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

Folder::~Folder() {
    if (handle_ >= 0) ::close(handle_);
}

EntryType Folder::type_of(std::string_view name) const {
    const std::string text(name);
    struct stat info {};
    if (::fstatat(handle_, text.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return EntryType::missing;
        fail(FileOperation::test_name, path_ / name_path(name), errno);
    }
    if (S_ISLNK(info.st_mode)) return EntryType::link;
    return S_ISDIR(info.st_mode) ? EntryType::folder : EntryType::other;
}

Folder Folder::child(std::string_view name) const {
    if (const int error = injected_error(Call::open_folder)) {
        fail(FileOperation::open_folder, path_ / name_path(name), error);
    }
    const std::string text(name);
    const int handle = ::openat(handle_, text.c_str(), CHILD_FLAGS);
    if (handle < 0) fail(FileOperation::open_folder, path_ / name_path(name), errno);
    return Folder(handle, path_ / name_path(name));
}

bool Folder::make_child(std::string_view name) const {
    const std::string text(name);
    int error = injected_error(Call::make_folder);
    if (error == 0) {
        if (::mkdirat(handle_, text.c_str(), 0777) == 0) return true;
        error = errno;
    }
    if (error == EEXIST && type_of(name) == EntryType::folder) return false;
    fail(FileOperation::create_folder, path_ / name_path(name), error == EEXIST ? ENOTDIR : error);
}

bool Folder::same_file(std::string_view name, const Folder& there,
                       std::string_view name_there) const {
    const std::string here_text(name);
    const std::string there_text(name_there);
    struct stat here {};
    struct stat other {};
    return ::fstatat(handle_, here_text.c_str(), &here, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstatat(there.handle_, there_text.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(here.st_mode) && here.st_dev == other.st_dev && here.st_ino == other.st_ino;
}

bool Folder::move_unless_taken(std::string_view name, const Folder& there,
                               std::string_view name_there) const {
    const std::string from(name);
    const std::string to(name_there);
    int error = injected_error(Call::move_unless_taken);
    if (error == 0) error = rename_no_replace(handle_, from.c_str(), there.handle_, to.c_str());
    if (error == 0) return true;
    if (error == EEXIST || error == ENOTEMPTY) return false;
    fail(FileOperation::move, path_ / name_path(name), there.path_ / name_path(name_there), error);
}

LockResult Folder::lock(bool wait) const noexcept {
    for (;;) {
        if (::flock(handle_, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return LockResult::locked;
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? LockResult::busy : LockResult::unsupported;
    }
}

std::uint64_t available_bytes(const fs::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) fail(FileOperation::read_free_space, folder, errno);
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::optional<FileSpace> file_space(const fs::path& path) noexcept {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || info.st_size < 0) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const auto allocated = static_cast<std::uint64_t>(info.st_blocks) * 512;
    // A sparse source keeps its holes in the copy, so it needs only what it has allocated.
    const std::uint64_t bytes = info.st_blocks > 0 && allocated < size ? allocated : size;
    return FileSpace{bytes, static_cast<std::uint64_t>(info.st_dev), size};
}

std::optional<std::uint64_t> device_of(const fs::path& folder) noexcept {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_dev);
}

}  // namespace quelvar::platform
