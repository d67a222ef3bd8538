#pragma once
// The platform's conventions for path texts: the separator, letter case in path equality,
// the encoding of a path as text, the line end of text files and the home folders.

#include <filesystem>
#include <string>
#include <string_view>

namespace quelvar::platform {

/// The separator the platform writes between path components.
inline constexpr char NATIVE_SEPARATOR =
    static_cast<char>(std::filesystem::path::preferred_separator);

/// True when two paths that differ only in letter case name the same entry (Windows; macOS
/// as its file systems are made by default).
bool paths_ignore_case() noexcept;

/// True when two paths whose names differ only in their Unicode normalization (NFC against
/// NFD) name the same entry (macOS).
bool paths_ignore_normalization() noexcept;

/// The path named by a UTF-8 (on POSIX: raw byte) text.
std::filesystem::path path_from_text(std::string_view text);

/// The text of a path in the platform's native form (UTF-8 on Windows, raw bytes on POSIX).
std::string text_of_path(const std::filesystem::path& path);

/// True when `name`, a text without separators, still names a root or a drive ("C:").
bool is_rooted_name(std::string_view name);

/// The line end of a text file on this platform.
std::string_view text_line_end() noexcept;

/// The home folder of `user` (empty: the current user); "" when there is none.
std::string home_folder(std::string_view user);

}  // namespace quelvar::platform
