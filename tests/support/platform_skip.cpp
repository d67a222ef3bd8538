/*
 * Finds out by experiment what the file system and the process allow: each function makes a probe
 * entry under a random name, looks at the outcome and removes the probe.
 */
#include "tests/support/platform_skip.hpp"

#include <random>
#include <string>
#include <system_error>

#include "tests/support/deep_tree.hpp"
#include "tests/support/tree_files.hpp"

namespace fs = std::filesystem;

namespace quelvar::testing {

bool names_ignore_case(const fs::path& folder) {
    const std::string name = "case-probe-" + std::to_string(std::random_device()());
    std::string upper = name;
    // Changes ASCII letters only. The fixed prefix makes sure the two names differ:
    // "case-probe-17" is looked up as "CASE-PROBE-17".
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    std::error_code ec;
    fs::create_directory(folder / name, ec);
    const bool folded = fs::exists(folder / upper, ec);
    fs::remove(folder / name, ec);
    return folded;
}

bool symbolic_links_allowed() {
    // The static makes the probe run once per process; later calls return the stored answer.
    static const bool allowed = [] {
        std::error_code ec;
        // Test programs run side by side: each its own name.
        const fs::path probe = fs::temp_directory_path(ec) /
                               ("quelvar-link-probe-" + std::to_string(std::random_device()()));
        // make_symlink returns an error code, so an empty one means the link was made.
        const bool made = !make_symlink("target", probe);
        remove_tree(probe);
        return made;
    }();
    return allowed;
}

}  // namespace quelvar::testing
