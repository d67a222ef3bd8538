#pragma once
// Moves that never replace an entry, for Folder::move_unless_taken: the way every POSIX
// system can (posix_folder.cpp), and the system's own flag where it has one, tried first in
// linux_folder.cpp or portable_folder.cpp, one of which CMake picks.

namespace quelvar::platform {

/// Moves `name` in the open folder `from` to `to_name` in the open folder `to`, unless an
/// entry of that name is there: 0, EEXIST (or ENOTEMPTY) when it is taken, or the error
/// number. Defined by the POSIX set that CMake picks.
int rename_no_replace(int from, const char* name, int to, const char* to_name) noexcept;

/// The same with the calls every POSIX system has, for systems and file systems without a
/// rename that refuses to replace.
int rename_no_replace_portably(int from, const char* name, int to, const char* to_name) noexcept;

}  // namespace quelvar::platform
