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
/// be read.
void read_from_disk(const std::filesystem::path& path, const Checkpoint& checkpoint,
                    const BlockSink& take);

/// Makes everything written to the file system of the folder `folder` durable in one go where
/// the system offers that (Linux), so that `read_from_disk` then finds each file's content on
/// disk already and its own sync costs little; elsewhere nothing. Never fails: each file's
/// own sync still reports what did not reach the disk.
void flush_file_system(const std::filesystem::path& folder) noexcept;

}  // namespace quelvar::platform
