#pragma once
// Copying a plan's files through the staging folder into the output folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/content/content_hash.hpp"
#include "core/copy/commit.hpp"
#include "core/copy/staging_folder.hpp"
#include "core/options.hpp"
#include "core/plan.hpp"
#include "core/run_layout.hpp"

namespace quelvar {

/// Copies every item into the staging folder, then moves the copies into the output folder,
/// numbering names taken by then; returns the final paths in plan order. Throws CancelledError on a
/// stop, the platform's error on a failure, and FileError before touching anything when a path of
/// the plan lies outside its folder.
std::vector<std::string> execute_plan(const CopyPlan& plan, const StopPredicate& should_stop = {},
                                      const ProgressCallback& on_progress = {});

/// The number of files `stage_and_commit` copies at once by default.
unsigned default_copy_jobs() noexcept;

/// How many of `jobs` copies the process can hold open at once now, each with its source and
/// destination, leaving a few descriptors for the rest of the run; at least one, and `jobs`
/// where the platform sets no limit.
unsigned jobs_within_descriptors(unsigned jobs) noexcept;

/// Told, on a copying thread, how many bytes of plan item `item` (from 0) a long copy has
/// moved so far; several threads may tell at once.
using ItemMovedBytes = std::function<void(std::size_t item, std::uint64_t moved)>;

/// What a verified staged copy is told to do and finds: every copy's bytes hashed as they
/// are copied, every copy read back from the disk and compared before the commit.
struct Verification {
    /// Told on the calling thread, once every file is staged, how many copies of how many bytes
    /// in all are read back (a clone, which shares its source's blocks, is not).
    std::function<void(std::size_t files, std::uint64_t bytes)> read_back_starts;
    /// Told on the reading threads of the bytes of each block read back.
    ByteProgress on_read;
    /// Told on a reading thread of the source whose copy read back differed from it and is
    /// copied once more.
    std::function<void(const std::filesystem::path& source)> copied_again;

    /// Filled by the copy: the hash of each item's bytes and their count, in plan order.
    std::vector<ContentHash> hashes;
    std::vector<std::uint64_t> sizes;
};

/// Copies every item of `plan` into the claimed `staging` folder (the plan's own, as is
/// `layout`), asking
/// `should_stop` before each file and within long copies and calling `on_progress` after
/// each, then commits the copies, announcing every step in `journal` first; returns the final
/// paths in plan order. On a failure or stop nothing of the run stays in the output folder: a
/// failed commit takes back what it had moved. The journal stays on disk, beside `staging`,
/// until `staging` goes: a run that fails later (its manifest or record) takes its copies
/// back with `journal.roll_back()`, and a later run does so for one that died. Throws
/// CancelledError on a stop and the platform's error (or the ValueError of a link in the output
/// folder) on a failure.
///
/// Up to `jobs` files are copied at once, on as many threads, fewer where the process could
/// not hold that many files open at once; what the caller sees stays as
/// with one: `should_stop` is asked before each file in plan order and never by two threads
/// at once, `on_progress` is called on the calling thread in plan order, a stop or failure
/// starts no later file, and the error thrown is that of the first failing file in plan
/// order, once every thread has ended. With `jobs` at most 1 the files are copied one after
/// another on the calling thread.
///
/// Within files, `on_moved` hears of the bytes copied so far, each time the copy asks the stop.
///
/// With `verify`, every file's bytes are hashed as they are copied (by this process rather than
/// the system's faster means), and once all are staged every copy that is no clone is read
/// back from the disk and hashed again, on as many threads, the stop asked as in the copy. A
/// copy that differs is copied once more and read back again; when it differs again the run
/// throws CopyMismatchError for the first such item in plan order, before the commit.
std::vector<std::string> stage_and_commit(
    const CopyPlan& plan, const RunLayout& layout, const StagingFolder& staging,
    const StopPredicate& should_stop, const ProgressCallback& on_progress, CommitJournal& journal,
    unsigned jobs = default_copy_jobs(), const ItemMovedBytes& on_moved = {},
    Verification* verify = nullptr);

}  // namespace quelvar
