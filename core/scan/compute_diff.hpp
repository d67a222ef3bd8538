#pragma once
// The difference computation: which files of the subfolders are incremental.

#include "core/diff.hpp"
#include "core/options.hpp"
#include "core/scan/content_match.hpp"
#include "core/scan/diff_explanation.hpp"
#include "core/scan/listing_pool.hpp"

namespace quelvar {

/// Finds the incremental files of a run with the default threads; folders that cannot be
/// read are passed over and counted in the result. Throws ValueError with the user-facing
/// message for invalid input, CancelledError on a stop, and the platform's error when the
/// parent folder cannot be listed or a walk fails for a reason that is not a folder's own.
DiffResult compute_diff(const Options& options, const StopPredicate& should_stop = {});

/// The number of threads a scan walks with by default: 2 to 4, after the machine's cores.
unsigned default_scan_threads() noexcept;

/// The number of threads that open and list folders ahead of the walks by default: sized
/// for the round trips of a network share, not for the cores.
unsigned default_listing_threads() noexcept;

/// `compute_diff` with the subfolders walked on `threads` threads (1 walks them one after
/// another on the calling thread) and their folders opened and listed ahead by
/// `listing_threads` threads (0 or 1: each walk lists its own folders as it goes) when
/// `list_ahead` says so; the result is the same for every count. When the options match files
/// by content, the files that must be compared are read as `reading` says, on as many threads
/// as walk.
DiffResult compute_diff_on_threads(const Options& options, const StopPredicate& should_stop,
                                   unsigned threads, unsigned listing_threads = 0,
                                   ListAhead list_ahead = ListAhead::when_slow,
                                   const ContentReading& reading = {});

/// A difference result with the explanation of every file its walks delivered.
struct ExplainedDiff {
    DiffResult diff;
    DiffExplanation explanation;
};

/// `compute_diff_on_threads` that also explains itself: the same result, and for every file
/// the walks delivered (those the file-type filter leaves out included) its size, time and
/// verdict; the hidden entries and unreadable folders passed over; in unique-name mode the
/// names found in several subfolders with different sizes; in latest mode every subfolder's
/// time. Costs one status read per file, which the result alone does without.
ExplainedDiff explain_diff_on_threads(const Options& options, const StopPredicate& should_stop,
                                      unsigned threads, unsigned listing_threads = 0,
                                      ListAhead list_ahead = ListAhead::when_slow,
                                      const ContentReading& reading = {});

}  // namespace quelvar
