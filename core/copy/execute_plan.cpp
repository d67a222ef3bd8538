#include "core/copy/execute_plan.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/copy/commit.hpp"
#include "core/copy/copy_run.hpp"
#include "core/copy/file_copy.hpp"
#include "core/copy/verified_copy.hpp"
#include "core/ordered_jobs.hpp"
#include "core/paths.hpp"
#include "core/platform/entries.hpp"
#include "core/platform/open_files.hpp"
#include "core/platform/read_back.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// Each copy holds its source and its destination open. The copies leave room for what the
// rest of the process holds and opens meanwhile: the run's folders, the journal, the
// records, the program's own.
constexpr std::size_t DESCRIPTORS_PER_COPY = 2;
constexpr std::size_t DESCRIPTORS_KEPT = 16;

// Reads every staged copy that is no clone back from the disk and compares its hash with
// that of the bytes it was made from; a copy that differs is made once more and read back
// again, and when it differs again the run fails.
void read_back(const CopyPlan& plan, const RunLayout& layout, const std::vector<char>& cloned,
               unsigned threads, const StopPredicate& ask, Verification& verify) {
    const std::size_t total = plan.items.size();
    std::size_t files = 0;
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < total; ++i) {
        if (cloned[i] != 0) continue;
        ++files;
        bytes += verify.sizes[i];
    }
    if (verify.read_back_starts) verify.read_back_starts(files, bytes);
    const bool flushed = platform::flush_file_system(layout.staging_dir);
    const auto check = [&](std::size_t i) {
        if (cloned[i] != 0) return;
        const fs::path dst = to_path(plan.items[i].dst);
        if (hash_from_disk(dst, ask, verify.on_read, flushed) == verify.hashes[i]) return;
        const fs::path src = to_path(plan.items[i].src);
        if (verify.copied_again) verify.copied_again(src);
        platform::remove_entry(dst);
        const HashedCopy copy = copy_hashed_to_new(src, dst, ask, {});
        // The source may have changed since; the copy is checked against what it holds now.
        verify.hashes[i] = copy.hash;
        verify.sizes[i] = copy.bytes;
        if (copy.cloned || hash_from_disk(dst, ask, verify.on_read) == copy.hash) return;
        throw CopyMismatchError(src, to_path(layout.destinations[i]));
    };
    // Small copies are read back in batches; within a batch the copies go in plan order, as
    // the first that differs is reported.
    run_batches(file_batch_ends(total, [&verify](std::size_t i) { return verify.sizes[i]; }),
                threads, ask, check);
}

}  // namespace

unsigned jobs_within_descriptors(unsigned jobs) noexcept {
    const std::optional<std::size_t> spare = platform::spare_descriptors();
    if (!spare) return std::max(jobs, 1U);
    const std::size_t usable = *spare > DESCRIPTORS_KEPT ? *spare - DESCRIPTORS_KEPT : 0;
    return static_cast<unsigned>(
        std::clamp<std::size_t>(usable / DESCRIPTORS_PER_COPY, 1, std::max(jobs, 1U)));
}

unsigned default_copy_jobs() noexcept {
    // Copies wait on the disk or the network, not on the processor: eight in flight keep a
    // share's round trips and an SSD's queue busy, and more gained nothing in the benchmarks.
    return 8;
}

std::vector<std::string> stage_and_commit(const CopyPlan& plan, const RunLayout& layout,
                                          const StagingFolder& staging,
                                          const StopPredicate& should_stop,
                                          const ProgressCallback& on_progress,
                                          CommitJournal& journal, unsigned jobs,
                                          const ItemMovedBytes& on_moved, Verification* verify) {
    const std::size_t total = plan.items.size();
    const unsigned threads = jobs_within_descriptors(jobs);
    // The caller's predicate is asked by one thread at a time, also within long copies.
    const SerialStop serial_stop(should_stop);
    const StopPredicate& ask = serial_stop.predicate();
    // Each item's clone flag, written by the one thread that copies it.
    std::vector<char> cloned;
    if (verify) {
        verify->hashes.assign(total, ContentHash{});
        verify->sizes.assign(total, 0);
        cloned.assign(total, 0);
    }
    // Each thread's last folder: plans list the files of one folder together.
    std::vector<fs::path> last_folder(threads, staging.path());
    run_jobs_in_order(
        total, threads, ask,
        [&](std::size_t i, unsigned worker) {
            const fs::path dst = to_path(plan.items[i].dst);
            if (fs::path folder = dst.parent_path(); folder != last_folder[worker]) {
                // Two threads may create the same folder at once: both go on.
                platform::make_folders(folder);
                last_folder[worker] = std::move(folder);
            }
            // A staged copy never replaces another: two destinations that this file system
            // takes for one name must fail the run, not lose a file.
            MovedBytes moved;
            if (on_moved) moved = [&on_moved, i](std::uint64_t bytes) { on_moved(i, bytes); };
            if (!verify) {
                copy_file_to_new(to_path(plan.items[i].src), dst, ask, moved);
                return;
            }
            const HashedCopy copy = copy_hashed_to_new(to_path(plan.items[i].src), dst, ask, moved);
            verify->hashes[i] = copy.hash;
            verify->sizes[i] = copy.bytes;
            cloned[i] = copy.cloned ? 1 : 0;
        },
        [&](std::size_t i) {
            if (on_progress) on_progress(i + 1, total);
        });
    if (verify) read_back(plan, layout, cloned, threads, ask, *verify);
    try {
        return commit_staged_copies(layout, staging.folder(), journal);
    } catch (...) {
        journal.roll_back();
        throw;
    }
}

std::vector<std::string> execute_plan(const CopyPlan& plan, const StopPredicate& should_stop,
                                      const ProgressCallback& on_progress) {
    CopyRunSteps steps;
    steps.should_stop = should_stop;
    steps.on_progress = on_progress;
    steps.only_own_leftover = true;
    return copy_run(plan, steps).final_paths;
}

}  // namespace quelvar
