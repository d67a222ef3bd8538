/*
 * Forwards a walk of one folder tree to a `ListedWalk`, which does the work. `next` drives it; the
 * counts and paths cover what has been met so far and are complete once `next` has returned
 * nullptr. The two constructors differ only in whose pool lists the folders.
 */
#include "core/scan/file_walk.hpp"

#include <utility>

#include "core/paths.hpp"
#include "core/scan/listed_walk.hpp"
#include "core/scan/listing_pool.hpp"

namespace fs = std::filesystem;

namespace quelvar {

// A walk without a pool lists every folder itself: a pool without threads never lists ahead.
FileWalk::FileWalk(const fs::path& root_folder, bool exclude_hidden, ExtensionFilter allowed_exts,
                   StopPredicate should_stop)
    : own_pool_(std::make_unique<ListingPool>(0)),
      walk_(std::make_unique<ListedWalk>(path_text(root_folder), exclude_hidden,
                                         std::move(allowed_exts), std::move(should_stop),
                                         *own_pool_)) {}

FileWalk::FileWalk(const fs::path& root_folder, bool exclude_hidden, ExtensionFilter allowed_exts,
                   StopPredicate should_stop, ListingPool& pool)
    : walk_(std::make_unique<ListedWalk>(path_text(root_folder), exclude_hidden,
                                         std::move(allowed_exts), std::move(should_stop), pool)) {}

FileWalk::FileWalk(FileWalk&&) noexcept = default;
FileWalk& FileWalk::operator=(FileWalk&&) noexcept = default;

// Defined here because the header only declares `ListedWalk` and `ListingPool`, and `unique_ptr`
// needs the complete types to delete them. Members are destroyed in reverse order, so `walk_` goes
// before the `own_pool_` it was given a reference to.
FileWalk::~FileWalk() = default;

const WalkedFile* FileWalk::next() {
    return walk_->next();
}

std::int64_t FileWalk::modification_time_ns() const noexcept {
    return walk_->modification_time_ns();
}

platform::FileStatus FileWalk::file_status() const noexcept {
    return walk_->file_status();
}

std::uint64_t FileWalk::unreadable_folders() const noexcept {
    return unreadable_folder_paths().size();
}

// `none` is static so that the reference outlives the call. Otherwise the reference points into
// the walk's growing list, so a later `next` may invalidate it.
const std::string& FileWalk::first_unreadable_folder() const noexcept {
    static const std::string none;
    const std::vector<std::string>& paths = unreadable_folder_paths();
    return paths.empty() ? none : paths.front();
}

const std::vector<std::string>& FileWalk::unreadable_folder_paths() const noexcept {
    return walk_->unreadable_folder_paths();
}

std::uint64_t FileWalk::hidden_entries() const noexcept {
    return walk_->hidden_entries();
}

std::uint64_t FileWalk::filtered_out_files() const noexcept {
    return walk_->filtered_out_files();
}

}  // namespace quelvar
