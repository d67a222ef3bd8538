// Linux: one syncfs for a whole staging folder's copies, where a sync per file would commit
// the file system's journal once per file.

#include <fcntl.h>
#include <unistd.h>

#include "core/platform/read_back.hpp"

namespace quelvar::platform {

bool flush_file_system(const std::filesystem::path& folder) noexcept {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool flushed = ::syncfs(fd) == 0;
    ::close(fd);
    return flushed;
}

}  // namespace quelvar::platform
