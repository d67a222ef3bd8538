#pragma once
// The rules of the comparison modes when files count as the same by what they hold: the same
// name (or relative path) and the same bytes, or the same bytes whatever their names. Files
// are read only where a file of the same size (and, with names, the same key) is compared
// with them; the hashes come from the cache where the files did not change.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/ordered_jobs.hpp"
#include "core/scan/against_reference.hpp"
#include "core/scan/folder_scan.hpp"

namespace quelvar {

class HashCache;

/// How a scan reads the files whose contents it compares.
struct ContentReading {
    /// The hashes kept from earlier runs, or none: every file is read.
    HashCache* cache = nullptr;
    /// Threads that read at once.
    unsigned threads = 1;
    /// Told before the reading starts: how many files it reads, and their bytes in all (a
    /// file the cache knows counts as read at once).
    std::function<void(std::uint64_t files, std::uint64_t bytes)> starts;
    /// Told, on any reading thread, the bytes read (or known from the cache) since it was
    /// told last.
    std::function<void(std::uint64_t bytes)> read;
};

namespace scan {

/// The unique-name rule by content: a file counts when no file of another subfolder is the
/// same, and of the files of one subfolder that are the same, the newest (of equal times the
/// one delivered last) stands for them. Files are the same when they hold the same bytes and,
/// when `names_too`, their names share a key (`name_key`). Walks `subfolders` on up to
/// `threads` threads. Throws what the walks throw, and CancelledError on a stop while reading.
Scan scan_unique_by_content(const std::vector<std::filesystem::path>& subfolders,
                            const WalkSettings& settings, unsigned threads, InOrderLimits limits,
                            bool names_too, const ContentReading& reading);

/// The rule against reference folders by content: a file of the last of `folders` counts when
/// no file of the others is the same, as `scan_unique_by_content` takes "the same" with keys
/// of relative paths. Throws as `scan_unique_by_content` does.
Scan scan_against_by_content(const std::vector<std::filesystem::path>& folders,
                             const WalkSettings& settings, unsigned threads, InOrderLimits limits,
                             AgainstReasons reasons, bool names_too, const ContentReading& reading);

}  // namespace scan
}  // namespace quelvar
