/*
 * Copies a file through the platform layer; the two public functions differ only in the replace
 * flag they pass for an existing destination.
 */
#include "core/file_copy.hpp"

#include "core/platform/file_copy.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

void copy_with_metadata(const fs::path& src, const fs::path& dst, bool replace,
                        const StopPredicate& should_stop) {
    platform::Checkpoint checkpoint;
    // Without a predicate the checkpoint stays empty; otherwise a stop is raised as CancelledError
    // from inside the running copy.
    if (should_stop) {
        checkpoint = [&should_stop] {
            if (should_stop()) throw CancelledError();
        };
    }
    platform::copy_file(src, dst, replace, checkpoint);
}

}  // namespace

void copy_file_with_metadata(const fs::path& src, const fs::path& dst,
                             const StopPredicate& should_stop) {
    copy_with_metadata(src, dst, true, should_stop);
}

void copy_file_to_new(const fs::path& src, const fs::path& dst, const StopPredicate& should_stop) {
    copy_with_metadata(src, dst, false, should_stop);
}

}  // namespace quelvar
