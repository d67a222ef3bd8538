#pragma once
// The copying part of a run, from its plan to the files it leaves beside its copies: one
// sequence, which the runner, `execute_plan` and the benchmarks all go through.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/copy/execute_plan.hpp"
#include "core/copy/free_space.hpp"
#include "core/copy/staging_folder.hpp"
#include "core/options.hpp"
#include "core/plan.hpp"
#include "core/record/state.hpp"
#include "core/run_layout.hpp"

namespace quelvar {

/// What a caller adds to the sequence of `copy_run`; every hook may be left empty.
struct CopyRunSteps {
    /// Asked before each file and within long copies.
    StopPredicate should_stop;
    /// A manifest-only run: nothing is checked for a copy and nothing copied; `record` gets
    /// the places the plan's own names give.
    bool manifest_only = false;
    /// Files copied at once.
    unsigned jobs = default_copy_jobs();
    /// Clears away only a leftover of the plan's own run id, leaving every other folder of the
    /// output folder as it is: a plan carried out on its own knows nothing of other runs.
    bool only_own_leftover = false;
    /// Told of the runs found dead in the output folder, once they are cleared away.
    std::function<void(const std::vector<DeadRun>&)> dead_runs_cleared;
    /// Told the run's layout once dead runs are cleared (taking back what they placed can
    /// change the numbers the commit gives), before anything is checked or written; a throw
    /// refuses the run there.
    std::function<void(const RunLayout&)> before_checks;
    /// A new plan when another run took the plan's run id since it was chosen; without it,
    /// that clash fails the run.
    std::function<CopyPlan()> plan_again;
    /// Told the plan and the sizes of its sources just before the first copy.
    std::function<void(const CopyPlan&, const SourceSizes&)> copy_starts;
    /// Told after each staged file, on the calling thread, in plan order.
    ProgressCallback on_progress;
    /// Told of the bytes moved within long copies, on the copying threads.
    ItemMovedBytes on_moved;
    /// Proves every copy equal to its source before the commit (`stage_and_commit`'s
    /// `verify`), and writes the run's checksum file beside its manifest once the commit is
    /// done, before `record`; it goes again with the manifest when the run is taken back.
    bool verify = false;
    /// For a verified run: told when the copies are read back, of the bytes read, and of a
    /// copy made once more (as `Verification` tells them).
    std::function<void(std::size_t files, std::uint64_t bytes)> read_back_starts;
    ByteProgress on_read;
    std::function<void(const std::filesystem::path& source)> copied_again;
    /// For a verified run: told what it proved, once the checksum file is written and before
    /// `record`.
    std::function<void(const RunVerification&)> verified;
    /// Writes what the run leaves beside its copies (its manifest and record), given the final
    /// paths in plan order. When it fails after a copy, the run's manifest and copies are
    /// taken back, so a run leaves either all of it or nothing.
    std::function<void(const CopyPlan&, const RunLayout&, const std::vector<std::string>&)> record;
};

/// What a run placed.
struct CopiedRun {
    CopyPlan plan;  ///< the plan the run went by (another than the given one after a clash)
    RunLayout layout;
    std::vector<std::string> final_paths;  ///< in plan order
    std::uint64_t total_size = 0;          ///< the copied files' own sizes added up
};

/// Runs the copying part of a run from `plan`, in this order: clears away the runs that died
/// in the output folder; refuses links in the output folder and a plan that does not fit on
/// its disk (not for a manifest-only run); creates the output folder and claims the run's
/// staging folder (planning again after a clash when it can); copies into the staging folder
/// and commits (not for a manifest-only run); then calls `record`, and releases the staging
/// folder. Throws CancelledError on a stop and the error of the failing step otherwise; on a
/// failure or stop nothing of the run stays in the output folder.
CopiedRun copy_run(CopyPlan plan, const CopyRunSteps& steps);

}  // namespace quelvar
