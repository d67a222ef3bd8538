/*
 * Both copy functions go through one helper and differ in whether an existing destination is
 * replaced and whether progress can be told; the platform layer moves the bytes.
 */
#include "core/copy/file_copy.hpp"

#include "core/platform/file_copy.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

void copy_with_metadata(const fs::path& src, const fs::path& dst, bool replace,
                        const StopPredicate& should_stop, const MovedBytes& on_moved) {
    platform::Checkpoint checkpoint;
    if (should_stop || on_moved) {
        // Progress is told before the stop is asked, so `on_moved` still hears the count at which
        // a copy is stopped; the throw then leaves through `platform::copy_file`.
        checkpoint = [&should_stop, &on_moved](std::uint64_t moved) {
            if (on_moved) on_moved(moved);
            if (should_stop && should_stop()) throw CancelledError();
        };
    }
    platform::copy_file(src, dst, replace, checkpoint);
}

}  // namespace

void copy_file_with_metadata(const fs::path& src, const fs::path& dst,
                             const StopPredicate& should_stop) {
    copy_with_metadata(src, dst, true, should_stop, {});
}

void copy_file_to_new(const fs::path& src, const fs::path& dst, const StopPredicate& should_stop,
                      const MovedBytes& on_moved) {
    copy_with_metadata(src, dst, false, should_stop, on_moved);
}

}  // namespace quelvar
