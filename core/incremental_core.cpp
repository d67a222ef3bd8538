/*
 * Forwards each static member to the free function of the same name, except the walk, which is
 * built here. No state is kept between calls, so results travel through the arguments: the diff
 * feeds `build_copy_plan`, the plan feeds `execute_plan`, and the final paths it returns go to
 * `write_manifest_csv` with that same diff and plan. Errors thrown by a stage pass through
 * unchanged.
 */
#include "core/incremental_core.hpp"

#include "core/copy/copy_plan.hpp"
#include "core/copy/execute_plan.hpp"
#include "core/record/manifest.hpp"
#include "core/scan/compute_diff.hpp"
#include "core/scan/subfolders.hpp"

namespace fs = std::filesystem;

namespace quelvar {

std::vector<fs::path> IncrementalCore::list_subfolders(const fs::path& parent_dir,
                                                       bool exclude_hidden,
                                                       const std::vector<fs::path>& exclude_paths) {
    // The `quelvar::` qualifier is needed here and in the forwards below: inside a member, the
    // bare name finds the member itself first and would recurse without end.
    return quelvar::list_subfolders(parent_dir, exclude_hidden, exclude_paths);
}

std::vector<fs::path> IncrementalCore::compared_subfolders(const fs::path& parent_dir,
                                                           const fs::path& output_dir,
                                                           bool exclude_hidden) {
    return quelvar::compared_subfolders(parent_dir, output_dir, exclude_hidden);
}

std::optional<fs::path> IncrementalCore::choose_latest_folder(
    const std::vector<fs::path>& subfolders) {
    return quelvar::choose_latest_folder(subfolders);
}

FileWalk IncrementalCore::_iter_files(const fs::path& root_folder, bool exclude_hidden,
                                      const ExtensionFilter& allowed_exts,
                                      const StopPredicate& should_stop) {
    // Nothing is opened yet: the root is opened by the first `next`. The walk holds its own copies
    // of the path, filter and predicate, so the arguments need not outlive this call.
    return FileWalk(root_folder, exclude_hidden, allowed_exts, should_stop);
}

DiffResult IncrementalCore::compute_diff(const Options& options, const StopPredicate& should_stop) {
    return quelvar::compute_diff(options, should_stop);
}

CopyPlan IncrementalCore::build_copy_plan(const Options& options, const DiffResult& diff,
                                          const StopPredicate& should_stop, const Clock& clock) {
    return quelvar::build_copy_plan(options, diff, should_stop, clock);
}

void IncrementalCore::write_manifest_csv(const fs::path& manifest_path, const DiffResult& diff,
                                         const CopyPlan& plan,
                                         const std::vector<std::string>& final_paths) {
    quelvar::write_manifest_csv(manifest_path, diff, plan, final_paths);
}

std::vector<std::string> IncrementalCore::execute_plan(const CopyPlan& plan,
                                                       const StopPredicate& should_stop,
                                                       const ProgressCallback& on_progress) {
    return quelvar::execute_plan(plan, should_stop, on_progress);
}

}  // namespace quelvar
