#pragma once
// Copying one file with its content, times and permission bits by the platform's fastest
// means.

#include <cstddef>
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

/// Told each block of a file's bytes in file order; the block is valid during the call only.
using BlockSink = std::function<void(const char* data, std::size_t size)>;

/// How a copy came to hold its bytes.
enum class CopyKind {
    written,  ///< every byte was read from the source and written by this process
    cloned,   ///< the file system shares the source's blocks with the copy
};

/// Copies the file at `src` to `dst`, which must be new, as `copy_file` does, but so that
/// every byte passes through this process on its way: `take` hears each block read from the
/// source, in file order, before it is written. Where the file system makes a clone the copy
/// shares the source's blocks instead, and `take` hears nothing. The copy's holes, if any, are
/// written out. Throws as `copy_file` does; on any failure a partly written `dst` is removed.
CopyKind copy_file_through(const std::filesystem::path& src, const std::filesystem::path& dst,
                           const Checkpoint& checkpoint, const BlockSink& take);

}  // namespace quelvar::platform
