#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/commit.hpp"
#include "core/file_copy.hpp"
#include "core/free_space.hpp"
#include "core/incremental_core.hpp"
#include "core/ordered_jobs.hpp"
#include "core/output_links.hpp"
#include "core/paths.hpp"
#include "core/plan_paths.hpp"
#include "core/platform/entries.hpp"
#include "core/staged_copy.hpp"
#include "core/staging_folder.hpp"

namespace fs = std::filesystem;

namespace quelvar {
unsigned default_copy_jobs() noexcept {
    return 8;
}

std::vector<std::string> stage_and_commit(const CopyPlan& plan, const RunLayout& layout,
                                          const StagingFolder& staging,
                                          const StopPredicate& should_stop,
                                          const ProgressCallback& on_progress,
                                          CommitJournal& journal, unsigned jobs,
                                          const ItemMovedBytes& on_moved) {
    const std::size_t total = plan.items.size();
    const unsigned threads = std::max(jobs, 1U);
    // The caller's predicate is asked by one thread at a time, also within long copies.
    std::mutex asking;
    StopPredicate ask;
    if (should_stop) {
        ask = [&] {
            const std::lock_guard lock(asking);
            return should_stop();
        };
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
            copy_file_to_new(to_path(plan.items[i].src), dst, ask, moved);
        },
        [&](std::size_t i) {
            if (on_progress) on_progress(i + 1, total);
        });
    try {
        return commit_staged_copies(layout, staging.folder(), journal);
    } catch (...) {
        journal.roll_back();
        throw;
    }
}

std::vector<std::string> IncrementalCore::execute_plan(const CopyPlan& plan,
                                                       const StopPredicate& should_stop,
                                                       const ProgressCallback& on_progress) {
    // Refused before anything is touched: the staging folder is deleted whole, and no copy
    // may land outside the folders of this run.
    const RunLayout layout = layout_of(plan);
    check_no_links_in_output(layout);
    check_free_space(plan, layout, default_copy_jobs());
    platform::make_folders(layout.output_dir);
    // An interrupted run with this id.
    remove_abandoned_staging_folders(layout.output_dir, path_text(layout.staging_dir.filename()));
    std::optional<StagingFolder> staging = StagingFolder::claim(layout.output_dir, plan.run_id);
    if (!staging) {
        throw fs::filesystem_error("the run id is taken by another run", layout.staging_dir,
                                   std::make_error_code(std::errc::file_exists));
    }
    CommitJournal journal;
    return stage_and_commit(plan, layout, *staging, should_stop, on_progress, journal);
}

}  // namespace quelvar
