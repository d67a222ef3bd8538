#include "core/staging_folder.hpp"
#include "core/platform/entries.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/paths.hpp"
#include "core/run_id.hpp"
#include "core/run_layout.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using platform::EntryType;
using platform::Folder;
using platform::LockResult;

// Claims and clean-ups of one output folder take turns: a claim creates its staging folder
// and locks it while holding the output folder's lock, so a clean-up never sees a new
// staging folder before its lock is taken. Where the file system has no locks, both go on
// without: a clean-up then removes nothing (see remove_if_abandoned).
LockResult lock_output(const Folder& output) noexcept {
    return output.lock(true);
}

bool remove_if_abandoned(const Folder& output, std::string_view name) noexcept {
    try {
        if (output.type_of(name) != EntryType::folder) return false;
        const Folder staging = output.child(name);
        if (staging.lock(false) != LockResult::locked) return false;
        platform::remove_tree(staging.path());
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

std::optional<StagingFolder> StagingFolder::claim(const fs::path& output_dir,
                                                  std::string_view run_id) {
    const Folder output = Folder::open(output_dir);
    static_cast<void>(lock_output(output));
    if (run_id_taken(output_dir, run_id)) return std::nullopt;
    const std::string name = staging_folder_name(run_id);
    if (!output.make_child(name)) return std::nullopt;
    Folder staging = output.child(name);
    static_cast<void>(staging.lock(false));  // new, so nobody else holds it
    return StagingFolder(std::move(staging));
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : folder_(std::exchange(other.folder_, std::nullopt)) {}

StagingFolder& StagingFolder::operator=(StagingFolder&& other) noexcept {
    if (this != &other) {
        if (folder_) platform::remove_tree(folder_->path());
        folder_ = std::exchange(other.folder_, std::nullopt);
    }
    return *this;
}

StagingFolder::~StagingFolder() {
    if (folder_)
        platform::remove_tree(folder_->path());  // the lock goes with the handle afterwards
}

std::vector<fs::path> remove_abandoned_staging_folders(const fs::path& output_dir,
                                                       std::string_view only_name) noexcept {
    std::vector<fs::path> removed;
    try {
        const Folder output = Folder::open(output_dir);
        if (lock_output(output) != LockResult::locked) return removed;
        if (!only_name.empty()) {
            if (remove_if_abandoned(output, only_name))
                removed.push_back(output_dir / to_path(only_name));
            return removed;
        }
        std::error_code ec;
        for (fs::directory_iterator it(output_dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = path_text(it->path().filename());
            if (name.starts_with(STAGING_PREFIX) && remove_if_abandoned(output, name)) {
                removed.push_back(it->path());
            }
        }
    } catch (...) {
    }
    std::sort(removed.begin(), removed.end());  // listing order is no order to report in
    return removed;
}

}  // namespace quelvar
