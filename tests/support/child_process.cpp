/*
 * Starts a child and drains it through one temporary ChildProcess.
 */
#include "tests/support/child_process.hpp"

namespace quelvar::testing {

ChildResult run_child(const std::vector<std::string>& argv) {
    return ChildProcess(argv).wait();
}

}  // namespace quelvar::testing
