#pragma once
// A file's hash, from the hash cache when the file is as it was when hashed last, else read.

#include <filesystem>
#include <functional>

#include "core/content/content_hash.hpp"
#include "core/content/hash_cache.hpp"
#include "core/options.hpp"
#include "core/platform/file_status.hpp"

namespace quelvar {

/// A file's hash, and whether the cache gave it.
struct FileHash {
    ContentHash hash;
    bool from_cache = false;
};

/// The hash of the file at `path_of()`, which is asked only when the file must be opened:
/// making half a million paths costs more than finding their hashes. `status` is its status as
/// the walk read it: with its identity (POSIX), the cache is asked before the file is opened;
/// without it (a Windows listing), the file is opened and its identity read from the open file
/// first. On a miss the
/// file is read as `hash_file` reads it (`should_stop`, `on_bytes`), and its hash is kept
/// when the file stayed as it was while it was read. Throws CancelledError, and FileError
/// (open_file, read_file_status, read_not_regular_file, read_file) when the file cannot be
/// read.
FileHash hash_with_cache(const std::function<std::filesystem::path()>& path_of,
                         const platform::FileStatus& status, HashCache& cache,
                         const StopPredicate& should_stop, const ByteProgress& on_bytes);

}  // namespace quelvar
