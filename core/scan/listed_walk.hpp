#pragma once
// The walk of one folder tree whose folders a listing pool opens and lists ahead.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/options.hpp"
#include "core/platform/directory.hpp"
#include "core/scan/file_walk.hpp"
#include "core/scan/listing_pool.hpp"

namespace quelvar {

/// Delivers exactly what `FileWalk` delivers, in the same order, with the same stop checks,
/// counts and errors: the pool only takes the waiting on folders off the walk. See
/// `FileWalk` for what each call means.
class ListedWalk {
public:
    ListedWalk(std::string root_path, bool exclude_hidden, ExtensionFilter allowed_exts,
               StopPredicate should_stop, ListingPool& pool);

    const WalkedFile* next();
    std::int64_t modification_time_ns() const noexcept;
    platform::FileStatus file_status() const noexcept;
    const std::vector<std::string>& unreadable_folder_paths() const noexcept { return unreadable_; }
    std::uint64_t hidden_entries() const noexcept { return hidden_entries_; }
    std::uint64_t filtered_out_files() const noexcept { return filtered_out_files_; }

private:
    // A folder on the way from the root to the one being walked; its path is the first
    // `path_size` bytes of the walk's current path.
    struct Frame {
        std::shared_ptr<ListedFolder> folder;
        std::size_t next_subfolder = 0;
        std::size_t path_size = 0;
        std::size_t rel_size = 0;
        // Open while the frame is within the window of open frames; its subfolders still to
        // be entered are opened relative to it.
        std::shared_ptr<const platform::Directory> dir;
        platform::DirectoryId id{};
        bool identified = false;  // `id` was read, when the folder was first closed
        bool detached = false;    // its subfolders left to enter know no open parent
    };
    bool opened(ListedFolder& folder);
    void enter(std::shared_ptr<ListedFolder> folder);
    void push(std::shared_ptr<ListedFolder> folder);
    void pass_over(std::string_view path);
    void hand_over();
    bool keeps_open(std::size_t index) const noexcept;
    void close_frame(Frame& frame) noexcept;
    void release_open_frames(std::size_t keep) noexcept;
    bool reopen_top();
    std::string_view path_of(std::size_t index) const noexcept;

    std::string root_path_;
    bool exclude_hidden_;
    ExtensionFilter allowed_exts_;
    StopPredicate should_stop_;
    std::unique_ptr<WalkListings> listings_;
    bool started_ = false;
    std::vector<Frame> stack_;
    std::size_t next_entry_ = 0;  // in the top frame's listing
    bool listing_ = false;        // the top frame's listing has not been gone through yet
    std::string dir_path_;        // the top frame's path as walked
    std::string rel_prefix_;      // its path below the root: "" or "a/b/"
    WalkedFile current_;
    std::string name_;                     // of the file delivered last; its buffer is reused
    std::vector<std::string> unreadable_;  // in walk order
    std::uint64_t hidden_entries_ = 0;
    std::uint64_t filtered_out_files_ = 0;
};

}  // namespace quelvar
