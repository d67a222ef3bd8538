/*
 * Lowers the soft file size limit inside a forked child before the caller's body runs there, so
 * the test process keeps its own limit.
 */
#include <signal.h>
#include <sys/resource.h>

#include "tests/support/file_size_limit.hpp"
#include "tests/support/forked_child.hpp"

namespace quelvar::testing {

std::string run_with_file_size_limit(std::size_t max_bytes,
                                     const std::function<std::string()>& body) {
    return run_in_child(
        [max_bytes] {
            ::signal(SIGXFSZ, SIG_IGN);  // a failed write instead of a killed process
            // setrlimit writes the soft and the hard limit together, so the current pair is read
            // first and the hard one goes back unchanged.
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = max_bytes;
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        body);
}

}  // namespace quelvar::testing
