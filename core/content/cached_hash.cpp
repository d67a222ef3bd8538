#include "core/content/cached_hash.hpp"

#include "core/platform/file.hpp"
#include "core/platform/file_error.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// The status of the open `file`, which `path` names in errors. Throws FileError.
platform::FileStatus status_of(const platform::File& file, const fs::path& path) {
    platform::FileStatus status;
    const std::error_code error = file.read_status(status);
    if (error == std::errc::is_a_directory || error == std::errc::invalid_argument)
        throw FileError(FileOperation::read_not_regular_file, path, error);
    if (error) throw FileError(FileOperation::read_file_status, path, error);
    return status;
}

}  // namespace

FileHash hash_with_cache(const std::function<fs::path()>& path_of,
                         const platform::FileStatus& status, HashCache& cache,
                         const StopPredicate& should_stop, const ByteProgress& on_bytes) {
    if (const auto kept = cache.lookup(status)) return {*kept, true};
    const fs::path path = path_of();
    std::error_code error;
    platform::File file = platform::File::open_to_read_through(path, error);
    if (error) throw FileError(FileOperation::open_file, path, error);
    // What is read is the file as it is now, which may have changed since the walk.
    const platform::FileStatus before = status_of(file, path);
    if (before != status) {
        if (const auto kept = cache.lookup(before)) return {*kept, true};
    }
    const ContentHash hash = hash_open_file(file, path, should_stop, on_bytes);
    // A file written to while it was read gives a hash of no state it was ever in.
    platform::FileStatus after;
    if (!file.read_status(after) && after == before) cache.store(before, hash);
    return {hash, false};
}

}  // namespace quelvar
