/*
 * Stateless tests on an error code or an entry name, plus a helper that throws; the file test asks
 * the hidden-name test first, so an allowed suffix cannot bring a hidden file back.
 */
#include "core/scan/walk_rules.hpp"

#include <string>

#include "core/paths.hpp"
#include "core/text.hpp"

namespace quelvar::walk_rules {

bool is_about_the_folder(const std::error_code& error) noexcept {
    // Comparing with std::errc matches by error condition, so a system's native codes count too
    // where their category maps them.
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
           error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
           error == std::errc::too_many_symbolic_link_levels;
}

bool is_out_of_handles(const std::error_code& error) noexcept {
    return error == std::errc::too_many_files_open ||
           error == std::errc::too_many_files_open_in_system;
}

void fail(FileOperation what, std::string_view path, const std::error_code& error) {
    throw FileError(what, to_path(path), error);
}

bool passes_over(std::string_view name, bool exclude_hidden) {
    return exclude_hidden && is_hidden_name(name);
}

bool admits(std::string_view name, bool exclude_hidden, const ExtensionFilter& allowed_exts) {
    if (passes_over(name, exclude_hidden)) return false;
    if (!allowed_exts) return true;
    // The suffix keeps its dot: "A.TXT" is looked up as ".txt", so filter entries need that
    // lower-case form; "README" and "name." look up an empty suffix.
    const std::string suffix = to_lower(split_name(name).suffix);
    return allowed_exts->contains(suffix);
}

}  // namespace quelvar::walk_rules
