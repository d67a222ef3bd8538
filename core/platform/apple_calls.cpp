// Apple's own calls, each tried before the portable path, which takes over when it answers
// ENOTSUP (apple_calls.hpp). Built on macOS only.

#include "core/platform/apple_calls.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/clonefile.h>
#include <sys/mount.h>
#include <sys/param.h>

#include <cstring>

#include "core/platform/faults.hpp"

namespace quelvar::platform::apple {

int clone_new_file(int in, const char* dst) noexcept {
    if (const int error = injected_error(Call::clone)) return error;
    // The clone takes the source's permission bits, times and extended attributes; copy_file
    // sets the bits and times again as it does for every copy. The owner is the one who copies.
    return ::fclonefileat(in, AT_FDCWD, dst, CLONE_NOOWNERCOPY) == 0 ? 0 : errno;
}

int rename_exclusive(int from, const char* name, int to, const char* to_name) noexcept {
    return ::renameatx_np(from, name, to, to_name, RENAME_EXCL) == 0 ? 0 : errno;
}

bool clones_within(const char* folder) noexcept {
    struct statfs info {};
    return ::statfs(folder, &info) == 0 && std::strcmp(info.f_fstypename, "apfs") == 0;
}

}  // namespace quelvar::platform::apple
