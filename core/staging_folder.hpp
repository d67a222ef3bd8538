#pragma once
// A run's staging folder: claimed for one run only, and cleared away when the run ends or
// when a later run finds it abandoned.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/platform/platform.hpp"

namespace quelvar {

/// The staging folder of a living run. It is created exclusively and locked while the object
/// lives, which claims the run id in its output folder: no other run can take the same id,
/// and no later run mistakes the folder for an abandoned one. Destroying the object removes
/// the folder with everything in it.
class StagingFolder {
public:
    /// Claims `run_id` in the existing folder `output_dir` by creating and locking its
    /// staging folder; nothing when the id's staging folder, manifest or run folder exists
    /// already. Throws std::filesystem::filesystem_error when the folder cannot be created.
    static std::optional<StagingFolder> claim(const std::filesystem::path& output_dir,
                                              std::string_view run_id);

    StagingFolder(StagingFolder&& other) noexcept;
    /// Removes this staging folder first, then takes over `other`'s.
    StagingFolder& operator=(StagingFolder&& other) noexcept;
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    /// Removes the folder and its content, ignoring errors; never throws.
    ~StagingFolder();

    /// The staging folder's path.
    const std::filesystem::path& path() const { return folder_->path(); }

    /// The open staging folder.
    const platform::Folder& folder() const { return *folder_; }

private:
    explicit StagingFolder(platform::Folder folder) : folder_(std::move(folder)) {}
    std::optional<platform::Folder> folder_;
};

/// Removes the staging folders in `output_dir` that no living run holds (left by a run that
/// was killed, or by a power cut) and returns their paths, sorted; with `only_name`, looks at that
/// staging folder alone. A folder whose lock cannot be tested is left alone. Never throws.
std::vector<std::filesystem::path> remove_abandoned_staging_folders(
    const std::filesystem::path& output_dir, std::string_view only_name = {}) noexcept;

}  // namespace quelvar
