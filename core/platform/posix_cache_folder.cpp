// The cache folder on POSIX systems, as the XDG base directories name it.

#include <cstdlib>
#include <string>

#include "core/platform/cache_folder.hpp"
#include "core/platform/paths.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {

std::optional<fs::path> cache_folder() {
    // A relative value is to be ignored, as if the variable were unset.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
        return fs::path(cache) / "quelvar";
    const std::string home = home_folder("");
    if (home.empty() || home[0] != '/') return std::nullopt;
    return fs::path(home) / ".cache" / "quelvar";
}

}  // namespace quelvar::platform
