/*
 * Answers false without probing: Wine hosts Windows programs, not POSIX ones.
 */
#include "tests/support/platform_skip.hpp"

namespace quelvar::testing {

bool running_under_wine() {
    return false;
}

}  // namespace quelvar::testing
