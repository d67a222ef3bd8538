#pragma once
// Reading a file just written as the disk holds it, not as the system's cache remembers it:
// what proves that a copy reached the disk whole.

#include <filesystem>

#include "core/platform/file_copy.hpp"

namespace quelvar::platform {

/// Hands `take` every byte of the file at `path`, in file order, read from the disk: the
/// file's content is first made durable and the system's cached pages of it dropped (POSIX),
/// or it is read without the system's buffering (Windows), so that a write the disk did not
/// keep shows. Calls `checkpoint` with the bytes read so far at least once per 32 MiB and
/// lets what it throws through. Throws FileError (open_file, read_file) when the file cannot
/// be read. `flushed` says that `flush_file_system` has just made the file's folder durable:
/// where the system tells apart writing a file's pages from flushing the disk (Linux), the
/// file's own sync then only writes what is still dirty, so that its pages can be dropped,
/// instead of flushing the disk once more per file.
void read_from_disk(const std::filesystem::path& path, const Checkpoint& checkpoint,
                    const BlockSink& take, bool flushed = false);

/// Makes everything written to the file system of the folder `folder` durable in one go where
/// the system offers that (Linux), so that `read_from_disk` then finds each file's content on
/// disk already; elsewhere nothing. True when it did. Never fails: a write the disk did not
/// keep still shows when the file is read back from it.
bool flush_file_system(const std::filesystem::path& folder) noexcept;

}  // namespace quelvar::platform
