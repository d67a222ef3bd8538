// Path conventions on Linux and other POSIX systems.

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/platform/apple_calls.hpp"
#include "core/platform/paths.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {

// Gives the same answer as paths_ignore_normalization, since both ask the one call.
bool paths_ignore_case() noexcept {
    return apple::names_fold_case_and_normalization();
}

bool paths_ignore_normalization() noexcept {
    return apple::names_fold_case_and_normalization();
}

fs::path path_from_text(std::string_view text) {
    return fs::path(std::string(text));
}

std::string text_of_path(const fs::path& path) {
    return path.native();
}

bool is_rooted_name(std::string_view /*name*/) {
    return false;  // only a separator starts a root
}

std::string_view text_line_end() noexcept {
    return "\n";
}

std::string home_folder(std::string_view user) {
    if (user.empty()) {
        // An empty HOME counts as unset; both fall through to the password entry of the real user
        // id.
        if (const char* home = std::getenv("HOME"); home && *home) return home;
        // The returned string copies pw_dir, which lives in storage that a later lookup may
        // overwrite.
        if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
        return {};
    }
    // getpwnam needs a terminated string, which a string_view does not promise.
    const std::string name(user);
    if (const passwd* entry = getpwnam(name.c_str()); entry && entry->pw_dir) return entry->pw_dir;
    // An unknown user gives an empty string, not an error.
    return {};
}

}  // namespace quelvar::platform
