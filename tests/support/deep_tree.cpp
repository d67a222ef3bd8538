/*
 * Repeats a name into a relative path: "ab" with 3 levels gives "ab/ab/ab/", 9 characters reserved
 * beforehand.
 */
#include "tests/support/deep_tree.hpp"

namespace quelvar::testing {

std::string chain_path(std::string_view name, std::size_t levels) {
    std::string path;
    path.reserve((name.size() + 1) * levels);
    for (std::size_t level = 0; level < levels; ++level) path.append(name).push_back('/');
    return path;
}

}  // namespace quelvar::testing
