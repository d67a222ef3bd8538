#pragma once
// Copying one file together with its times and permission bits.

#include <filesystem>

#include "core/options.hpp"

namespace quelvar {

/// Copies the file at `src` (a link is followed) to `dst`, created or replaced, with its
/// content, access and modification times (to the nanosecond where the platform keeps
/// them) and permission bits, using the platform's in-kernel copy where it has one and
/// leaving the source's holes unallocated. The source is only read. Asks `should_stop` at
/// least once per 64 MiB copied and throws CancelledError when it answers true; throws
/// std::filesystem::filesystem_error carrying both paths and the OS reason. On any failure
/// a partly written `dst` is removed first.
void copy_file_with_metadata(const std::filesystem::path& src, const std::filesystem::path& dst,
                             const StopPredicate& should_stop = {});

/// `copy_file_with_metadata` onto a name that must be new: throws (file exists) and leaves
/// the entry alone when `dst` exists.
void copy_file_to_new(const std::filesystem::path& src, const std::filesystem::path& dst,
                      const StopPredicate& should_stop = {});

}  // namespace quelvar
