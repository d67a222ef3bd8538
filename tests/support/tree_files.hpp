#pragma once
// The entries of a test's tree, made and read by their path as a user's tree holds them. On
// Windows every call takes the extended form, which reaches past 259 characters and names
// ending in a dot or a space; the library's own calls go through a C runtime that reaches
// neither.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quelvar::testing {

/// `path` as the system's calls take it: absolute and prefixed "\\?\" on Windows, else
/// `path` itself.
std::filesystem::path extended_form(const std::filesystem::path& path);

/// Creates the folder `path` and those missing above it. Throws
/// std::filesystem::filesystem_error.
void make_folders(const std::filesystem::path& path);

/// Creates or replaces the file `path`, in an existing folder, holding `content`. Throws
/// std::filesystem::filesystem_error.
void write_file(const std::filesystem::path& path, std::string_view content);

/// Makes `link` a symbolic link to `target` (a text kept as given, a folder's when `target`
/// names one); the error when the system refuses or only pretends to make it.
std::error_code make_symlink(const std::filesystem::path& target,
                             const std::filesystem::path& link);

/// An entry of a folder's listing.
struct ListedEntry {
    std::string name;        ///< UTF-8, as `text_of` gives it
    bool is_folder = false;  ///< a folder itself, not a link to one
};

/// The entries of `folder` in the system's listing order, "." and ".." left out; sets
/// `error` when it cannot be listed.
std::vector<ListedEntry> list_folder(const std::filesystem::path& folder, std::error_code& error);

}  // namespace quelvar::testing
