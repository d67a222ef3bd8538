#pragma once
// Simulates a process short of file descriptors: a child process with a low limit on them.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/forked_child.hpp"

namespace quelvar::testing {

/// Runs `body` in a forked child that may hold at most `max_files` descriptors at once.
/// Returns what `body` returned, "<exception: …>" when it threw, or "<child failed: …>" when
/// the child died.
inline std::string run_with_open_file_limit(rlim_t max_files,
                                            const std::function<std::string()>& body) {
    return run_in_child(
        [max_files] {
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = max_files;
            return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
        },
        body);
}

/// Opens descriptors until exactly `spare` more can be opened; they stay open for the rest
/// of the process, which should be a child under a low limit (run_with_open_file_limit).
/// False when that cannot be arranged.
inline bool leave_spare_descriptors(std::size_t spare) {
    std::vector<int> taken;
    for (int fd = 0; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    if (errno != EMFILE || taken.size() < spare) return false;
    for (std::size_t i = 0; i < spare; ++i) ::close(taken[taken.size() - 1 - i]);
    return true;
}

/// The number of descriptors this process holds open.
inline std::size_t open_descriptor_count() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/dev/fd")) {
        ++count;
    }
    return count - 1;  // the listing's own
}

}  // namespace quelvar::testing
