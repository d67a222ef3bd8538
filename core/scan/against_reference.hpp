#pragma once
// The rule against reference folders (the history, or the baseline): a file of the target
// folder counts when no reference folder holds its relative path.

#include <filesystem>
#include <vector>

#include "core/ordered_jobs.hpp"
#include "core/scan/diff_explanation.hpp"
#include "core/scan/folder_scan.hpp"

namespace quelvar::scan {

/// How an explanation words the outcome of a comparison against reference folders: the
/// reason of a reference folder's own files and of a target file found in one of them.
struct AgainstReasons {
    SkipReason reference_file;
    SkipReason found_in_reference;
};

/// Walks `folders` on up to `threads` threads and picks the files of the last of them whose
/// key (their relative path, `name_key`) occurs in none of the others, in walk order. When
/// `settings` explain, every file gets its verdict, worded by `reasons`. Throws what the walks
/// throw.
Scan scan_against(const std::vector<std::filesystem::path>& folders, const WalkSettings& settings,
                  unsigned threads, InOrderLimits limits, AgainstReasons reasons);

}  // namespace quelvar::scan
