#pragma once
// Copying one file together with its times and permission bits.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/options.hpp"

namespace quelvar {

/// Told, on the copying thread, how many bytes of the file a long copy has moved so far.
using MovedBytes = std::function<void(std::uint64_t moved)>;

/// Copies the file at `src` (a link is followed) to `dst`, created or replaced, with its content,
/// access and modification times (to the nanosecond where the platform keeps them) and permission
/// bits, using the platform's in-kernel copy where it has one and leaving the source's holes
/// unallocated. The source is only read. Asks `should_stop` at least once per 32 MiB copied and
/// throws CancelledError when it answers true; throws FileError carrying both paths and the OS
/// reason. On any failure a partly written `dst` is removed first.
void copy_file_with_metadata(const std::filesystem::path& src, const std::filesystem::path& dst,
                             const StopPredicate& should_stop = {});

/// `copy_file_with_metadata` onto a name that must be new: throws (file exists) and leaves
/// the entry alone when `dst` exists. Tells `on_moved` the bytes moved so far each time it
/// asks `should_stop` within the file.
void copy_file_to_new(const std::filesystem::path& src, const std::filesystem::path& dst,
                      const StopPredicate& should_stop = {}, const MovedBytes& on_moved = {});

}  // namespace quelvar
