// Linux's own folder calls: renameat2's RENAME_NOREPLACE, which tests and moves in one step
// where the file system offers it, and the file systems that clone.

#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/vfs.h>

#include <cerrno>

#include "core/platform/platform.hpp"
#include "core/platform/posix_folder.hpp"

namespace quelvar::platform {

int rename_no_replace(int from, const char* name, int to, const char* to_name) noexcept {
    if (::renameat2(from, name, to, to_name, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    return rename_no_replace_portably(from, name, to, to_name);
}

bool clones_within(const std::filesystem::path& folder) noexcept {
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0) return false;
    constexpr unsigned long XFS_MAGIC = 0x58465342;
    constexpr unsigned long BCACHEFS_MAGIC = 0xca451a4e;
    const auto type = static_cast<unsigned long>(info.f_type);
    return type == BTRFS_SUPER_MAGIC || type == XFS_MAGIC || type == BCACHEFS_MAGIC;
}

}  // namespace quelvar::platform
