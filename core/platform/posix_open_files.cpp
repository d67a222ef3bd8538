// The descriptor limit on Linux and other POSIX systems.

#include <dirent.h>
#include <sys/resource.h>

#include <cstddef>

#include "core/platform/open_files.hpp"

namespace quelvar::platform {
namespace {

// The descriptors this process holds, read from the system's list of them; nothing where
// there is no such list.
std::optional<std::size_t> open_descriptors() noexcept {
    for (const char* list : {"/proc/self/fd", "/dev/fd"}) {
        DIR* dir = ::opendir(list);
        if (dir == nullptr) continue;
        std::size_t count = 0;
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') ++count;
        }
        ::closedir(dir);
        return count > 0 ? count - 1 : 0;  // the listing's own
    }
    return std::nullopt;
}

}  // namespace

void raise_open_file_limit() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    static_cast<void>(::setrlimit(RLIMIT_NOFILE, &limit));  // refused: the old limit stays
}

std::optional<std::size_t> spare_descriptors() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    const std::optional<std::size_t> open = open_descriptors();
    if (!open) return std::nullopt;
    const auto allowed = static_cast<std::size_t>(limit.rlim_cur);
    return allowed > *open ? allowed - *open : 0;
}

}  // namespace quelvar::platform
