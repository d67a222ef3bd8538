// The folder calls in which POSIX systems differ, with what every one has; on macOS
// renameatx_np's RENAME_EXCL comes first, and APFS clones (apple_calls.hpp).

#include <cerrno>

#include "core/platform/apple_calls.hpp"
#include "core/platform/platform.hpp"
#include "core/platform/posix_folder.hpp"

namespace quelvar::platform {

int rename_no_replace(int from, const char* name, int to, const char* to_name) noexcept {
    const int error = apple::rename_exclusive(from, name, to, to_name);
    if (error != ENOTSUP) return error;
    return rename_no_replace_portably(from, name, to, to_name);
}

bool clones_within(const std::filesystem::path& folder) noexcept {
    return apple::clones_within(folder.c_str());
}

}  // namespace quelvar::platform
