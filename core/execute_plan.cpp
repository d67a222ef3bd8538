#include <system_error>
#include <utility>

#include "core/commit.hpp"
#include "core/file_copy.hpp"
#include "core/incremental_core.hpp"
#include "core/paths.hpp"
#include "core/plan_paths.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// Deletes the staging folder on every way out of the staged copy.
class StagingFolder {
public:
    explicit StagingFolder(fs::path path) : path_(std::move(path)) {}
    ~StagingFolder() { remove(path_); }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    static void remove(const fs::path& path) noexcept {
        std::error_code ec;
        fs::remove_all(path, ec);
    }

private:
    fs::path path_;
};

}  // namespace

std::vector<std::string> IncrementalCore::execute_plan(const CopyPlan& plan,
                                                       const StopPredicate& should_stop,
                                                       const ProgressCallback& on_progress) {
    // Refused before anything is touched: the staging folder is deleted whole, and no copy
    // may land outside the folders of this run.
    check_plan_paths(plan);
    const fs::path staging = to_path(plan.staging_dir);

    StagingFolder::remove(staging);  // left by an interrupted run with the same id
    fs::create_directories(staging);
    const StagingFolder staging_folder(staging);

    const std::size_t total = plan.items.size();
    fs::path last_folder;  // plans list the files of one folder together
    for (std::size_t i = 0; i < total; ++i) {
        if (should_stop && should_stop()) throw CancelledError();
        const fs::path dst = to_path(plan.items[i].dst);
        if (fs::path folder = dst.parent_path(); folder != last_folder) {
            fs::create_directories(folder);
            last_folder = std::move(folder);
        }
        // A staged copy never replaces another: two destinations that this file system
        // takes for one name must fail the run, not lose a file.
        copy_file_to_new(to_path(plan.items[i].src), dst);
        if (on_progress) on_progress(i + 1, total);
    }

    return commit_staged_copies(plan);
}

}  // namespace quelvar
