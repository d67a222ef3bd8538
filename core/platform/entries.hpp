#pragma once
// Entries named by their path: their type, folders made with those above them, and removal.
// std::filesystem offers the same, but on Windows its library asks the C runtime, which
// takes no path past 259 characters and refuses the extended form that would reach one.

#include <filesystem>
#include <optional>
#include <system_error>

#include "core/platform/platform.hpp"

namespace quelvar::platform {

/// The type of the entry at `path`, a link not followed; missing when it or a folder on its
/// way is missing. Throws std::filesystem::filesystem_error when it cannot be told.
EntryType entry_type(const std::filesystem::path& path);

/// `entry_type` that answers `missing`, with `error` set, when the type cannot be told.
EntryType entry_type(const std::filesystem::path& path, std::error_code& error) noexcept;

/// True when an entry is at `path`, a link followed to its target; false when there is none
/// or it cannot be told.
bool exists(const std::filesystem::path& path) noexcept;

/// True when `path` is a folder or a link to one; false when it is not or cannot be told.
bool is_folder(const std::filesystem::path& path) noexcept;

/// Creates the folder `path` and the folders missing above it; a folder already there (made
/// meanwhile by another thread too) is fine. Throws std::filesystem::filesystem_error.
void make_folders(const std::filesystem::path& path);

/// Removes the file, link or empty folder at `path` and answers true, or answers false when
/// there is none. Throws std::filesystem::filesystem_error.
bool remove_entry(const std::filesystem::path& path);

/// As `remove_entry`, with the failure in `error` instead of an exception.
bool remove_entry(const std::filesystem::path& path, std::error_code& error) noexcept;

/// Renames the entry `from` to `to`, replacing a file named `to`. Throws
/// std::filesystem::filesystem_error.
void rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

/// The target the link `path` holds, as written; nothing when `path` is no link that the
/// Core follows itself (on Windows the system follows every link as it opens a path).
std::optional<std::filesystem::path> link_target(const std::filesystem::path& path) noexcept;

/// Removes `path` with everything below it, never following a link; what cannot be removed
/// stays. Never throws.
void remove_tree(const std::filesystem::path& path) noexcept;

}  // namespace quelvar::platform
