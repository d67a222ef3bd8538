#pragma once
// What every walk decides the same way: which errors pass a folder over, which entries it
// passes over, which files it delivers.

#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/options.hpp"
#include "core/platform/file_error.hpp"

namespace quelvar::walk_rules {

/// Whether `error` says something about the folder itself (no access, gone, not a folder,
/// replaced by a link), so that passing over the folder is the right answer. Any other
/// error, running out of handles or memory above all, says nothing about the folder.
bool is_about_the_folder(const std::error_code& error) noexcept;

/// Whether `error` says that the process or the system has no handle left to open with.
bool is_out_of_handles(const std::error_code& error) noexcept;

/// Throws the FileError of `what` failing on the folder at the native `path`.
[[noreturn]] void fail(FileOperation what, std::string_view path, const std::error_code& error);

/// Whether a walk passes over the entry `name`, a file or a folder alike, as hidden: never
/// entered, listed ahead or delivered.
bool passes_over(std::string_view name, bool exclude_hidden);

/// Whether the file `name` is delivered: not hidden when hidden names are excluded, and of
/// an allowed suffix when there is a filter.
bool admits(std::string_view name, bool exclude_hidden, const ExtensionFilter& allowed_exts);

}  // namespace quelvar::walk_rules
