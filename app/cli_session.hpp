#pragma once
// One run of quelvar-cli: the runner's events shown as log lines and a progress bar.

#include <string>

#include "app/progress_bar.hpp"
#include "core/options.hpp"

namespace quelvar::cli {

inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_STOPPED = 130;
/// A check found no checksum file in the output folder.
inline constexpr int EXIT_NOTHING_TO_CHECK = 2;

/// Runs `options` on a Runner with `jobs` folders listed and files copied at once (0 for the
/// defaults), printing the window's log lines to standard output and the bar on `bar`; a
/// stop signal stops the run. With an `explain_path` the run's review is written there
/// first, and a manifest-only run writes nothing else. Returns 0, EXIT_FAILED or
/// EXIT_STOPPED. With `check` it copies nothing and checks the copies of the options' output
/// folder instead: 0 when all are intact, EXIT_FAILED when one is not, EXIT_NOTHING_TO_CHECK
/// without checksum files, EXIT_STOPPED when stopped.
int run_session(const Options& options, unsigned jobs, ProgressBar& bar,
                const std::string& explain_path = {}, bool check = false);

}  // namespace quelvar::cli
