#pragma once
// The Core's stateless operations on folder trees, grouped as static members: the names the
// front ends call. Each stage keeps its own header (scan/, copy/, record/) with the same
// operation as a free function, which these forward to.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/diff.hpp"
#include "core/options.hpp"
#include "core/plan.hpp"
#include "core/scan/file_walk.hpp"

namespace quelvar {

class IncrementalCore {
public:
    IncrementalCore() = delete;

    /// The folders (and links to folders) directly in `parent_dir`, sorted by lower-cased name
    /// (stable); hidden ones are left out when asked, and so is any whose resolved path is in
    /// `exclude_paths`. Throws FileError when `parent_dir` cannot be listed.
    static std::vector<std::filesystem::path> list_subfolders(
        const std::filesystem::path& parent_dir, bool exclude_hidden,
        const std::vector<std::filesystem::path>& exclude_paths = {});

    /// The subfolders that a run of the resolved `parent_dir` compares: its `list_subfolders`,
    /// less the resolved `output_dir` when that is one of them (an empty `output_dir` leaves
    /// nothing out). Throws as `list_subfolders` does.
    static std::vector<std::filesystem::path> compared_subfolders(
        const std::filesystem::path& parent_dir, const std::filesystem::path& output_dir,
        bool exclude_hidden);

    /// The folder with the latest own modification time (then the greater lower-cased name,
    /// then the first in the list); nothing for an empty list. Never throws.
    static std::optional<std::filesystem::path> choose_latest_folder(
        const std::vector<std::filesystem::path>& subfolders);

    /// The lazy walk of `root_folder` under the hidden-name rule and the extension filter;
    /// the stop predicate is asked once per directory entered.
    static FileWalk _iter_files(const std::filesystem::path& root_folder, bool exclude_hidden,
                                const ExtensionFilter& allowed_exts,
                                const StopPredicate& should_stop = {});

    /// Finds the incremental files of a run; folders that cannot be read are passed over and
    /// counted in the result. Throws ValueError with the user-facing message for invalid
    /// input, CancelledError on a stop, and the platform's error when the parent folder
    /// cannot be listed or a walk fails for a reason that is not a folder's own.
    static DiffResult compute_diff(const Options& options, const StopPredicate& should_stop = {});

    /// Gives every candidate a unique destination inside the run's staging folder, under a run id
    /// that no manifest, run folder or staging folder in the output folder carries yet, read from
    /// `clock` (it waits for a later second when the current one is taken). Throws CancelledError
    /// on a stop, and FileError when a name would place a copy outside the staging folder or cannot
    /// be tested.
    static CopyPlan build_copy_plan(const Options& options, const DiffResult& diff,
                                    const StopPredicate& should_stop = {}, const Clock& clock = {});

    /// Writes the run's CSV manifest, one record per plan item paired with its final path.
    static void write_manifest_csv(const std::filesystem::path& manifest_path,
                                   const DiffResult& diff, const CopyPlan& plan,
                                   const std::vector<std::string>& final_paths);

    /// Copies every item into the staging folder, then moves the copies into the output folder,
    /// numbering names taken by then; returns the final paths in plan order. Throws CancelledError
    /// on a stop, the platform's error on a failure, and FileError before touching anything when a
    /// path of the plan lies outside its folder.
    static std::vector<std::string> execute_plan(const CopyPlan& plan,
                                                 const StopPredicate& should_stop = {},
                                                 const ProgressCallback& on_progress = {});
};

}  // namespace quelvar
