#include "core/copy/copy_run.hpp"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "core/copy/commit_journal.hpp"
#include "core/copy/final_paths.hpp"
#include "core/copy/plan_paths.hpp"
#include "core/output_links.hpp"
#include "core/paths.hpp"
#include "core/platform/entries.hpp"
#include "core/platform/file_error.hpp"

namespace fs = std::filesystem;

namespace quelvar {

CopiedRun copy_run(CopyPlan plan, const CopyRunSteps& steps) {
    RunLayout layout = layout_of(plan);
    if (platform::is_folder(layout.output_dir)) {
        // Runs that died (killed, power cut) left their staging folders behind, and maybe
        // part of a commit; nobody else will ever clear them away.
        const std::vector<DeadRun> cleared =
            steps.only_own_leftover
                ? clear_dead_runs(layout.output_dir, path_text(layout.staging_dir.filename()))
                : clear_dead_runs(layout.output_dir);
        if (steps.dead_runs_cleared) steps.dead_runs_cleared(cleared);
    }
    if (steps.before_checks) steps.before_checks(layout);
    SourceSizes sizes;
    if (!steps.manifest_only) {
        // Refused before anything is written: the staging folder is deleted whole, and no
        // copy may land outside the folders of this run.
        check_no_links_in_output(layout);
        sizes = check_free_space(plan, layout, steps.jobs);
    }
    platform::make_folders(layout.output_dir);
    std::optional<StagingFolder> staging = StagingFolder::claim(layout.output_dir, plan.run_id);
    while (!staging) {
        if (!steps.plan_again) {
            throw FileError(FileOperation::run_id_taken, layout.staging_dir,
                            std::make_error_code(std::errc::file_exists));
        }
        // Another run took this id since it was chosen; a new plan takes another second.
        plan = steps.plan_again();
        layout = layout_of(plan);
        staging = StagingFolder::claim(layout.output_dir, plan.run_id);
    }

    if (steps.manifest_only) {
        std::vector<std::string> places = projected_final_paths(layout);
        if (steps.record) steps.record(plan, layout, places);
        return {std::move(plan), std::move(layout), std::move(places), 0};
    }

    if (steps.copy_starts) steps.copy_starts(plan, sizes);
    CommitJournal journal;
    std::vector<std::string> final_paths =
        stage_and_commit(plan, layout, *staging, steps.should_stop, steps.on_progress, journal,
                         steps.jobs, steps.on_moved);
    if (steps.record) {
        try {
            steps.record(plan, layout, final_paths);
        } catch (...) {
            // A run that cannot leave its manifest and record leaves nothing: the copies
            // would otherwise stay unlisted, and a second try would number them all again.
            std::error_code ignored;
            platform::remove_entry(layout.manifest_path, ignored);
            journal.roll_back();
            throw;
        }
    }
    return {std::move(plan), std::move(layout), std::move(final_paths), sizes.total_size};
}

}  // namespace quelvar
