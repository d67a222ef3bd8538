#pragma once
// What reading a folder shares on every POSIX system (posix_directory.cpp); the listing itself
// is read by linux_directory.cpp (getdents64) or portable_directory.cpp (readdir), one of which
// CMake picks.

#include "core/platform/directory.hpp"

namespace quelvar::platform {

/// The kind of the entry `name` of the open folder `fd` whose listing gave it the type `type`
/// (a DT_* value): the entry itself is looked at only for a link, or where the listing did not
/// tell its type.
EntryKind kind_of_listed(int fd, const char* name, unsigned char type) noexcept;

}  // namespace quelvar::platform
