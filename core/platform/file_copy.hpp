#pragma once
// Copying one file with its content, times and permission bits by the platform's fastest
// means.

#include <cstdint>
#include <filesystem>
#include <functional>

namespace quelvar::platform {

/// Asked between parts of a long copy with the bytes of it moved so far; it throws to end
/// the copy.
using Checkpoint = std::function<void(std::uint64_t moved)>;

/// Copies the file at `src` (a link is followed) to `dst` with its content, access and
/// modification times and permission bits; an existing `dst` is replaced when `replace` is
/// true, else the copy fails (file exists) and leaves it alone. The source is only read,
/// and its holes stay unallocated in the copy where the platform can tell them. Calls
/// `checkpoint` (when set) at least once per 32 MiB moved, or once before a copy that the
/// platform makes in one call, and lets what it throws through. Throws
/// std::filesystem::filesystem_error carrying both paths; on any failure a partly written
/// `dst` is removed first.
void copy_file(const std::filesystem::path& src, const std::filesystem::path& dst, bool replace,
               const Checkpoint& checkpoint);

}  // namespace quelvar::platform
