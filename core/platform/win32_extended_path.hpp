#pragma once
// The form of a path that every Win32 call of the Core is handed. Included by the Windows
// implementation files, and by the window's shell on Windows.

#include <filesystem>
#include <string>
#include <string_view>

namespace quelvar::platform {

/// The extended-length form of `path`: "C:\a\b" becomes "\\?\C:\a\b" and
/// "\\server\share\x" becomes "\\?\UNC\server\share\x"; a path given in that form already
/// is returned as it is. The path is first made absolute (against the current folder, or
/// the drive's own for "C:x"), "/" becomes "\", and "." and ".." components and repeated or
/// trailing separators are taken out; names are otherwise kept as written, trailing dots
/// and spaces included. A root keeps its separator ("\\?\C:\").
std::wstring extended_path(const std::filesystem::path& path);

/// The extended path of the entry `name` in the folder whose extended path is `folder`.
std::wstring extended_entry(const std::wstring& folder, std::wstring_view name);

/// `path` as the desktop shell takes it: the absolute form of `extended_path` without its
/// prefix, which the shell does not understand, unless only the prefixed form reaches the
/// entry (a path too long for the plain form, a name ending in a dot or a space, a device
/// name such as "aux.txt").
std::wstring shell_path(const std::filesystem::path& path);

}  // namespace quelvar::platform
