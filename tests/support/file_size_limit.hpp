#pragma once
// Simulates a disk that fills up: a child process whose files cannot grow past a limit.

#include <signal.h>
#include <sys/resource.h>

#include <cstddef>
#include <functional>
#include <string>

#include "tests/support/temp_tree.hpp"

namespace quelvar::testing {

/// Runs `body` in a forked child in which a write that makes a file larger than `max_bytes`
/// fails (EFBIG, as a full disk fails with ENOSPC). Returns what `body` returned,
/// "<exception: …>" when it threw, or "<child failed: …>" when the child died.
inline std::string run_with_file_size_limit(std::size_t max_bytes,
                                            const std::function<std::string()>& body) {
    return run_in_child(
        [max_bytes] {
            ::signal(SIGXFSZ, SIG_IGN);  // a failed write instead of a killed process
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = max_bytes;
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        body);
}

}  // namespace quelvar::testing
