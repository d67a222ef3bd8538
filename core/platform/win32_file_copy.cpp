// Copying a file on Windows: the system's own copy, then the times and permission bits.

#include <system_error>

#include "core/platform/file_copy.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {

void copy_file(const fs::path& src, const fs::path& dst, bool replace,
               const Checkpoint& checkpoint) {
    // The system copies the file in one call; a stop is seen before it starts.
    if (checkpoint) checkpoint();
    // Read before copying: the copy may move the source's times.
    const auto modified = fs::last_write_time(src);
    const auto permissions = fs::status(src).permissions();
    fs::copy_file(src, dst,
                  replace ? fs::copy_options::overwrite_existing : fs::copy_options::none);
    try {
        fs::last_write_time(dst, modified);
        fs::permissions(dst, permissions);
    } catch (...) {
        std::error_code ec;
        fs::remove(dst, ec);
        throw;
    }
}

}  // namespace quelvar::platform
