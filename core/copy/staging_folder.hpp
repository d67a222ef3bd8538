#pragma once
// A run's staging folder: claimed for one run only, and cleared away when the run ends or
// when a later run finds it abandoned.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/copy/commit_journal.hpp"
#include "core/copy/take_back.hpp"
#include "core/platform/platform.hpp"

namespace quelvar {

/// The staging folder of a living run. It is created exclusively and locked while the object
/// lives, which claims the run id in its output folder: no other run can take the same id,
/// and no later run mistakes the folder for an abandoned one. Destroying the object removes
/// the run's commit journal beside it, then the folder with everything in it.
class StagingFolder {
public:
    /// Claims `run_id` in the existing folder `output_dir` by creating and locking its staging
    /// folder; nothing when the id's staging folder, journal, manifest or run folder exists
    /// already. Throws FileError when the folder cannot be created.
    static std::optional<StagingFolder> claim(const std::filesystem::path& output_dir,
                                              std::string_view run_id);

    StagingFolder(StagingFolder&& other) noexcept;
    /// Removes this staging folder first, then takes over `other`'s.
    StagingFolder& operator=(StagingFolder&& other) noexcept;
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    /// Removes the run's commit journal, then the folder and its content, ignoring errors;
    /// never throws.
    ~StagingFolder();

    /// The staging folder's path.
    const std::filesystem::path& path() const { return folder_->path(); }

    /// The open staging folder.
    const platform::Folder& folder() const { return *folder_; }

private:
    explicit StagingFolder(platform::Folder folder) : folder_(std::move(folder)) {}
    std::optional<platform::Folder> folder_;
};

/// A run found dead in its output folder, and what clearing it away did.
struct DeadRun {
    std::filesystem::path staging_folder;
    std::string run_id;
    TakenBack taken_back;  ///< nothing when its copies stayed or it had placed none
};

/// Clears away the runs in `output_dir` that died (killed, or a power cut): those whose
/// staging folder no living run holds. A run whose record was completed (last_run.json names
/// it) keeps its files; of any other, what its commit journal says it placed is taken back.
/// Then its temporary files, its journal and its staging folder go. Returns the runs
/// cleared, sorted by staging folder; with `only_name`, looks at that staging folder alone.
/// A staging folder whose lock cannot be tested, or whose journal cannot be read, is left
/// alone. Never throws.
std::vector<DeadRun> clear_dead_runs(const std::filesystem::path& output_dir,
                                     std::string_view only_name = {}) noexcept;

}  // namespace quelvar
