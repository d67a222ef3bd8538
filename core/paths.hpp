#pragma once
// Conversions between path values and the texts stored in records and files, and the
// resolution rules for folders that a user typed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/platform/paths.hpp"

namespace quelvar {

/// The separator the platform writes between path components.
inline constexpr char NATIVE_SEPARATOR = platform::NATIVE_SEPARATOR;

/// True for a character the platform reads as a path separator ("/", and "\\" on Windows).
constexpr bool is_path_separator(char c) {
    return c == '/' || c == NATIVE_SEPARATOR;
}

/// The path named by a UTF-8 (on POSIX: raw byte) text.
std::filesystem::path to_path(std::string_view text);

/// The text of a path in the platform's native form (UTF-8 on Windows, raw bytes on POSIX).
std::string path_text(const std::filesystem::path& path);

/// Replaces a leading "~" or "~user" with that user's home folder; other texts are unchanged.
std::filesystem::path expand_home(std::string_view text);

/// Makes `path` absolute against the working folder (empty: the working folder) and returns
/// it with "." dropped, each symbolic link replaced by its target before a following ".."
/// applies (as the system opens it), no trailing separator, and the names from the first
/// one that is missing or cannot be tested kept as written until a ".." takes them off.
/// Never fails: after a link loop the rest is kept as written.
std::filesystem::path resolve_path(const std::filesystem::path& path);

/// `resolve_path` of a folder as the user typed it, after `expand_home`; empty means the
/// working folder.
std::filesystem::path resolve_user_path(std::string_view text);

/// True when an entry of any kind has the name `path` (a link counts by itself, even when its
/// target is missing). Throws FileError when the name cannot be tested for another reason than its
/// absence.
bool entry_exists(const std::filesystem::path& path);

/// `entry_exists` for a path given as its native text, without building a path value.
bool entry_exists(const std::string& native_text);

/// Platform path equality: letter case is ignored on Windows only.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

/// True when `inner` is `outer` or lies below it (whole components, platform equality).
/// Both paths are expected to be resolved.
bool is_same_or_inside(const std::filesystem::path& inner, const std::filesystem::path& outer);

/// True when `name` is exactly one relative path component: not empty, not "." or "..",
/// and nothing that the platform would read as a separator or a root.
bool is_plain_component(std::string_view name);

/// True when `name` is one plain folder name as a user may type it: a plain component with
/// no "\\" either, on every platform.
bool is_plain_folder_name(std::string_view name);

/// Appends the "/"-separated relative path `rel` to the native path text `path`, with the
/// native separator between them and within `rel` (none is doubled).
inline void append_native(std::string& path, std::string_view rel) {
    if (path.empty() || !is_path_separator(path.back())) path.push_back(NATIVE_SEPARATOR);
    const std::size_t start = path.size();
    path.append(rel);
    if constexpr (NATIVE_SEPARATOR != '/') {
        for (std::size_t i = start; i < path.size(); ++i) {
            if (path[i] == '/') path[i] = NATIVE_SEPARATOR;
        }
    }
}

/// Last-modification time of `path` (following links) in nanoseconds since the Unix epoch;
/// 0 when it cannot be read for any reason.
std::int64_t modification_time_ns(const std::filesystem::path& path) noexcept;

/// The same for a path given as its native text, without building a path value on POSIX
/// (the scan reads one time per file).
std::int64_t modification_time_ns(const std::string& native_text) noexcept;

}  // namespace quelvar
