#include "core/copy/staging_folder.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/paths.hpp"
#include "core/platform/directory.hpp"
#include "core/platform/entries.hpp"
#include "core/platform/file.hpp"
#include "core/record/state.hpp"
#include "core/run_id.hpp"
#include "core/run_layout.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using platform::EntryType;
using platform::Folder;
using platform::LockResult;

// The journal goes first, and for good, before the staging folder: without its journal a
// staging folder holds nothing but copies, whereas a journal beside a staging folder that
// lost some of its copies would make them look moved.
void remove_staging(const fs::path& staging) noexcept {
    std::error_code ec;
    fs::path journal = staging;
    journal += to_path(JOURNAL_SUFFIX);
    if (platform::remove_entry(journal, ec)) platform::sync_folder(staging.parent_path());
    platform::remove_tree(staging);
}

void remove_temp_files(const fs::path& folder, std::string_view prefix) noexcept {
    try {
        for (const platform::NamedEntry& entry : platform::list_folder(folder)) {
            if (entry.name.starts_with(prefix)) {
                std::error_code ignored;
                platform::remove_entry(folder / to_path(entry.name), ignored);
            }
        }
    } catch (...) {  // no listing: nothing of the run's to be found there
    }
}

// Claims and clean-ups of one output folder take turns: a claim creates its staging folder
// and locks it while holding the output folder's lock, so a clean-up never sees a new
// staging folder before its lock is taken. Where the file system has no locks, both go on
// without: a clean-up then removes nothing (see remove_if_abandoned).
LockResult lock_output(const Folder& output) noexcept {
    return output.lock(true);
}

// Clears away the run of the staging folder `name` if it is dead, into `run`.
bool clear_if_dead(const Folder& output, std::string_view name, DeadRun& run) noexcept {
    try {
        if (output.type_of(name) != EntryType::folder) return false;
        const Folder staging = output.child(name);
        if (staging.lock(false) != LockResult::locked) return false;
        run.staging_folder = staging.path();
        run.run_id = std::string(name.substr(STAGING_PREFIX.size()));
        if (run.run_id.empty()) {  // no run's: nothing else can be told to be its own
            platform::remove_tree(staging.path());
            return true;
        }
        const RunLayout layout = run_layout(output.path(), run.run_id);
        const std::optional<JournalContents> journal = read_commit_journal(layout.journal_path);
        // Its temporary files first: they may be all that keeps a folder of the run from
        // being empty.
        const std::string prefix = temp_file_prefix(run.run_id);
        remove_temp_files(layout.output_dir, prefix);
        remove_temp_files(layout.state_dir, prefix);
        // A run counts as done from the rename of last_run.json naming it, which comes after
        // its copies, manifest and record; afterwards only its journal and its staging
        // folder were left to remove. Without a journal it had moved nothing.
        if (journal && last_recorded_run_id(output.path()) != run.run_id) {
            run.taken_back = take_back(layout, *journal);
        }
        remove_staging(staging.path());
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
        if (folder_) remove_staging(folder_->path());
        folder_ = std::exchange(other.folder_, std::nullopt);
    }
    return *this;
}

StagingFolder::~StagingFolder() {
    if (folder_) remove_staging(folder_->path());  // the lock goes with the handle afterwards
}

std::vector<DeadRun> clear_dead_runs(const fs::path& output_dir,
                                     std::string_view only_name) noexcept {
    std::vector<DeadRun> cleared;
    try {
        const Folder output = Folder::open(output_dir);
        if (lock_output(output) != LockResult::locked) return cleared;
        std::vector<std::string> names;
        if (!only_name.empty()) {
            names.emplace_back(only_name);
        } else {
            for (platform::NamedEntry& entry : platform::list_folder(output_dir)) {
                if (entry.name.starts_with(STAGING_PREFIX)) names.push_back(std::move(entry.name));
            }
        }
        // Listing order is no order to clear or report in.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            DeadRun run;
            if (clear_if_dead(output, name, run)) cleared.push_back(std::move(run));
        }
    } catch (...) {
    }
    return cleared;
}

}  // namespace quelvar
