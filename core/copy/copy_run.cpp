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
#include "core/record/checksum_file.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// Writes the checksum file of a verified run: every copy by its final path, relative to the
// output folder and "/"-separated, in plan order.
RunVerification write_run_checksums(const RunLayout& layout,
                                    const std::vector<std::string>& final_paths,
                                    const Verification& verification) {
    std::vector<ChecksumLine> lines;
    lines.reserve(final_paths.size());
    RunVerification verified;
    for (std::size_t i = 0; i < final_paths.size(); ++i) {
        const std::u8string rel =
            to_path(final_paths[i]).lexically_relative(layout.output_dir).generic_u8string();
        lines.push_back({verification.hashes[i], std::string(rel.begin(), rel.end())});
        ++verified.files;
        verified.bytes += verification.sizes[i];
    }
    write_checksum_file(layout.checksum_path, lines, layout.run_id);
    verified.checksum_path = layout.checksum_path;
    return verified;
}

}  // namespace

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
    std::optional<Verification> verification;
    if (steps.verify) {
        verification.emplace();
        verification->read_back_starts = steps.read_back_starts;
        verification->on_read = steps.on_read;
        verification->copied_again = steps.copied_again;
    }
    std::vector<std::string> final_paths =
        stage_and_commit(plan, layout, *staging, steps.should_stop, steps.on_progress, journal,
                         steps.jobs, steps.on_moved, verification ? &*verification : nullptr);
    try {
        if (verification) {
            const RunVerification verified =
                write_run_checksums(layout, final_paths, *verification);
            if (steps.verified) steps.verified(verified);
        }
        if (steps.record) steps.record(plan, layout, final_paths);
    } catch (...) {
        // A run that cannot leave its manifest and record leaves nothing: the copies
        // would otherwise stay unlisted, and a second try would number them all again.
        std::error_code ignored;
        platform::remove_entry(layout.manifest_path, ignored);
        platform::remove_entry(layout.checksum_path, ignored);
        journal.roll_back();
        throw;
    }
    return {std::move(plan), std::move(layout), std::move(final_paths), sizes.total_size};
}

}  // namespace quelvar
