/*
 * Hashes file contents while they are copied or read back, so that a copy can be compared with its
 * source. Both functions feed a local hasher block by block and pass the caller's stop and
 * progress callbacks down through one checkpoint. A cancel leaves as an exception, so no partial
 * hash is returned.
 */
#include "core/copy/verified_copy.hpp"

#include <string_view>
#include <utility>

#include "core/paths.hpp"
#include "core/platform/file_copy.hpp"
#include "core/platform/read_back.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// The result refers to both arguments instead of copying them, so it must not outlive the call it
// is passed to.
platform::Checkpoint checkpoint_of(const StopPredicate& should_stop, const MovedBytes& on_moved) {
    if (!should_stop && !on_moved) return {};
    return [&should_stop, &on_moved](std::uint64_t moved) {
        // Bytes are reported before the stop is asked, so a cancelled copy has still counted them.
        if (on_moved) on_moved(moved);
        if (should_stop && should_stop()) throw CancelledError();
    };
}

}  // namespace

HashedCopy copy_hashed_to_new(const fs::path& src, const fs::path& dst,
                              const StopPredicate& should_stop, const MovedBytes& on_moved) {
    ContentHasher hasher;
    HashedCopy copy;
    const platform::CopyKind kind = platform::copy_file_through(
        src, dst, checkpoint_of(should_stop, on_moved), [&](const char* data, std::size_t size) {
            hasher.update(std::string_view(data, size));
            copy.bytes += size;
        });
    if (kind == platform::CopyKind::written) {
        copy.hash = hasher.finish();
        return copy;
    }
    // The clone holds the source's blocks themselves; what they hold is read once, here.
    copy.cloned = true;
    // This reading adds to `copy.bytes` but is not told to `on_moved`.
    copy.hash = hash_file(src, should_stop, [&copy](std::uint64_t bytes) { copy.bytes += bytes; });
    return copy;
}

ContentHash hash_from_disk(const fs::path& path, const StopPredicate& should_stop,
                           const ByteProgress& on_bytes, bool flushed) {
    ContentHasher hasher;
    platform::read_from_disk(
        path, checkpoint_of(should_stop, {}),
        [&](const char* data, std::size_t size) {
            hasher.update(std::string_view(data, size));
            if (on_bytes) on_bytes(size);
        },
        flushed);
    return hasher.finish();
}

// The base is initialised first, so the message reads `source` before it is moved from.
CopyMismatchError::CopyMismatchError(fs::path source, fs::path destination)
    : std::runtime_error("copy read back differs from its source twice: " + path_text(source)),
      source_(std::move(source)),
      destination_(std::move(destination)) {}

}  // namespace quelvar
