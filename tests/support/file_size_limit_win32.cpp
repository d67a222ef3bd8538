/*
 * Throws std::logic_error without calling the body, so a test has to skip before it gets here.
 */
#include <stdexcept>

#include "tests/support/file_size_limit.hpp"

namespace quelvar::testing {

std::string run_with_file_size_limit(std::size_t, const std::function<std::string()>&) {
    throw std::logic_error("no file size limits on Windows");
}

}  // namespace quelvar::testing
