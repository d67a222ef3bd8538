#pragma once
// The calls only Apple's systems offer, for the portable POSIX files: defined on macOS in
// apple_calls.cpp; elsewhere each answers at once as macOS does on a file system that lacks
// the feature (ENOTSUP, false), so every other POSIX system takes the portable path that
// follows that answer, and the tests of that path cover what follows it on macOS too.

#include <cerrno>

namespace quelvar::platform::apple {

#ifdef __APPLE__

/// Makes `dst`, which must not exist, a clone of the open file `in`: 0, or the error number
/// (ENOTSUP where the file system cannot clone).
int clone_new_file(int in, const char* dst) noexcept;

/// Renames `name` in the folder `from` to `to_name` in `to`, failing with EEXIST instead of
/// replacing: 0, or the error number (ENOTSUP where the file system cannot refuse in one step).
int rename_exclusive(int from, const char* name, int to, const char* to_name) noexcept;

/// True when the file system that holds `folder` clones files (APFS).
bool clones_within(const char* folder) noexcept;

/// True: APFS and HFS+, as macOS makes them by default, take names that differ in letter case
/// or in Unicode normalization alone for one name.
constexpr bool names_fold_case_and_normalization() noexcept {
    return true;
}

#else

inline int clone_new_file(int /*in*/, const char* /*dst*/) noexcept {
    return ENOTSUP;
}

inline int rename_exclusive(int /*from*/, const char* /*name*/, int /*to*/,
                            const char* /*to_name*/) noexcept {
    return ENOTSUP;
}

inline bool clones_within(const char* /*folder*/) noexcept {
    return false;
}

constexpr bool names_fold_case_and_normalization() noexcept {
    return false;
}

#endif

}  // namespace quelvar::platform::apple
