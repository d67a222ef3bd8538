#pragma once
// Copies proven equal to their sources: the bytes hashed as the copy reads them, and the copy
// read back from the disk and hashed again.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/content/content_hash.hpp"
#include "core/copy/file_copy.hpp"
#include "core/options.hpp"

namespace quelvar {

/// A copy made by `copy_hashed_to_new`.
struct HashedCopy {
    ContentHash hash;         ///< of the bytes the copy was made from
    std::uint64_t bytes = 0;  ///< how many
    /// The copy shares the source's blocks (a clone): there is nothing of its own to read back.
    bool cloned = false;
};

/// `copy_file_to_new`, with the hash of the bytes copied: hashed as this process moves them
/// or, where the file system clones, by reading the source once. Throws as `copy_file_to_new`
/// does.
HashedCopy copy_hashed_to_new(const std::filesystem::path& src, const std::filesystem::path& dst,
                              const StopPredicate& should_stop, const MovedBytes& on_moved);

/// The hash of the file at `path` as the disk holds it, not the system's cache. Asks
/// `should_stop` at least once per 32 MiB and throws CancelledError when it answers true;
/// tells `on_bytes` the bytes of each block read; `flushed` as `platform::read_from_disk`
/// takes it. Throws FileError.
ContentHash hash_from_disk(const std::filesystem::path& path, const StopPredicate& should_stop,
                           const ByteProgress& on_bytes, bool flushed = false);

/// A staged copy that differed from its source twice, once copied again: the run fails before
/// its commit. `what()` is English; the front ends word it from the paths.
class CopyMismatchError : public std::runtime_error {
public:
    /// The copy of `source` planned for `destination` (relative to the output folder).
    CopyMismatchError(std::filesystem::path source, std::filesystem::path destination);

    const std::filesystem::path& source() const noexcept { return source_; }
    const std::filesystem::path& destination() const noexcept { return destination_; }

private:
    std::filesystem::path source_;
    std::filesystem::path destination_;
};

}  // namespace quelvar
