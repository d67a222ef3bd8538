#pragma once
// The difference computation with a chosen number of walking threads.

#include "core/diff.hpp"
#include "core/options.hpp"

namespace quelvar {

/// The number of threads a scan walks with by default: 2 to 4, after the machine's cores.
unsigned default_scan_threads() noexcept;

/// `compute_diff` with the subfolders walked on `threads` threads (1 walks them one after
/// another on the calling thread); the result is the same for every count.
DiffResult compute_diff_on_threads(const Options& options, const StopPredicate& should_stop,
                                   unsigned threads);

}  // namespace quelvar
