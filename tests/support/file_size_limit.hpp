#pragma once
// Simulates a disk that fills up: a child process whose files cannot grow past a limit.

#include <cstddef>
#include <functional>
#include <string>

namespace quelvar::testing {

/// Runs `body` in a forked child in which a write that makes a file larger than `max_bytes`
/// fails (EFBIG, as a full disk fails with ENOSPC). Returns what `body` returned,
/// "<exception: …>" when it threw, or "<child failed: …>" when the child died. POSIX only:
/// Windows has neither fork nor file size limits.
std::string run_with_file_size_limit(std::size_t max_bytes,
                                     const std::function<std::string()>& body);

}  // namespace quelvar::testing
