/*
 * Throws std::logic_error from each of these calls and runs no callback, not even the
 * run_unprivileged body that POSIX would run in place for an ordinary user.
 */
#include <stdexcept>

#include "tests/support/forked_child.hpp"

namespace quelvar::testing {

std::string run_in_child(const std::function<bool()>&, const std::function<std::string()>&) {
    throw std::logic_error("no forked children on Windows");
}

std::string run_unprivileged(const std::function<std::string()>&) {
    throw std::logic_error("no forked children on Windows");
}

void open_for_everyone(const std::filesystem::path&) {
    throw std::logic_error("no POSIX permissions on Windows");
}

}  // namespace quelvar::testing
