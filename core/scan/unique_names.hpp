#pragma once
// The unique-name rule: a file counts when no other subfolder holds its name.

#include <filesystem>
#include <vector>

#include "core/ordered_jobs.hpp"
#include "core/scan/folder_scan.hpp"

namespace quelvar::scan {

/// Walks `subfolders` on up to `threads` threads and picks, for every key (a file's name,
/// `name_key`) found in exactly one of them, that folder's representative of it: its newest
/// copy there, and of equal times the one delivered last. Keys come in the order of first
/// sight, subfolder after subfolder. When `settings` explain, every file gets its verdict,
/// and names found in several subfolders with different sizes are listed. Throws what the
/// walks throw.
Scan scan_unique_names(const std::vector<std::filesystem::path>& subfolders,
                       const WalkSettings& settings, unsigned threads, InOrderLimits limits);

}  // namespace quelvar::scan
