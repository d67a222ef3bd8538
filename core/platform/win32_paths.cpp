// Path conventions on Windows.

#include <cstdlib>

#include "core/platform/paths.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {

bool paths_ignore_case() noexcept {
    return true;
}

fs::path path_from_text(std::string_view text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string text_of_path(const fs::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

bool is_rooted_name(std::string_view name) {
    const fs::path path = path_from_text(name);  // "C:" names a drive, not a file
    return path.has_root_path() || path.filename() != path;
}

std::string_view text_line_end() noexcept {
    return "\r\n";
}

std::string home_folder(std::string_view user) {
    if (!user.empty()) return {};
    if (const char* profile = std::getenv("USERPROFILE"); profile && *profile) return profile;
    return {};
}

}  // namespace quelvar::platform
