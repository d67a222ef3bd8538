#include "core/scan/listed_walk.hpp"

#include <utility>

#include "core/paths.hpp"
#include "core/platform/file_error.hpp"
#include "core/scan/walk_rules.hpp"
#include "core/text.hpp"

namespace quelvar {

using platform::Directory;
using platform::DirectoryId;
using platform::EntryKind;
using walk_rules::fail;
using walk_rules::is_about_the_folder;
using walk_rules::is_out_of_handles;

namespace {

// The deepest frames that keep their folder open, besides the root. Ordinary trees are
// shallower, so that no frame is ever closed and opened again; several walks at once, each
// with the pool's listings ahead, stay far below even a tight limit on open files.
constexpr std::size_t OPEN_WINDOW = 8;

}  // namespace

ListedWalk::ListedWalk(std::string root_path, bool exclude_hidden, ExtensionFilter allowed_exts,
                       StopPredicate should_stop, ListingPool& pool)
    : root_path_(std::move(root_path)),
      exclude_hidden_(exclude_hidden),
      allowed_exts_(std::move(allowed_exts)),
      should_stop_(std::move(should_stop)),
      listings_(pool.start_walk(exclude_hidden)) {}

void ListedWalk::pass_over(std::string_view path) {
    unreadable_.emplace_back(path);
}

// Whether `folder`, just taken, was opened; passes it over, or throws, when it was not.
bool ListedWalk::opened(ListedFolder& folder) {
    if (folder.failure) std::rethrow_exception(folder.failure);
    if (!folder.open_error) return true;
    if (!is_about_the_folder(folder.open_error))
        fail(FileOperation::open_folder, dir_path_, folder.open_error);
    pass_over(dir_path_);  // with everything below it, and without a stop check
    return false;
}

void ListedWalk::push(std::shared_ptr<ListedFolder> folder) {
    // A folder that can be opened is entered: the stop is asked before its listing.
    if (should_stop_ && should_stop_()) throw CancelledError();
    std::shared_ptr<const Directory> dir = folder->dir;
    stack_.push_back({std::move(folder), 0, dir_path_.size(), rel_prefix_.size(), std::move(dir)});
    next_entry_ = 0;
    listing_ = true;
    // The window of open frames moved one deeper; the frame it left is closed.
    if (stack_.size() > OPEN_WINDOW + 1) close_frame(stack_[stack_.size() - OPEN_WINDOW - 1]);
}

std::string_view ListedWalk::path_of(std::size_t index) const noexcept {
    return std::string_view(dir_path_).substr(0, stack_[index].path_size);
}

bool ListedWalk::keeps_open(std::size_t index) const noexcept {
    return index == 0 || index + OPEN_WINDOW >= stack_.size();
}

void ListedWalk::close_frame(Frame& frame) noexcept {
    if (!frame.dir) return;
    if (!frame.identified) {
        // A folder that cannot be identified could not be told from a stranger later, so it
        // stays open.
        if (frame.dir->identify(frame.id)) return;
        frame.identified = true;
    }
    // Its subfolders waiting to be entered let go of it too; the folder closes once a pool
    // thread that is opening one of them is done with it.
    listings_->detach(frame.folder->subfolders, frame.next_subfolder);
    frame.detached = true;
    frame.dir.reset();
}

void ListedWalk::release_open_frames(std::size_t keep) noexcept {
    for (std::size_t i = 0; i < stack_.size(); ++i) {
        if (i != keep) close_frame(stack_[i]);
    }
}

// Opens the top frame again, and the closed frames on the way to it, each checked to be the
// folder first listed there; then its subfolders left to enter know it again. When a folder
// on the way is gone, it is passed over with everything below it, and false is returned.
bool ListedWalk::reopen_top() {
    const std::size_t top = stack_.size() - 1;
    std::size_t first = top;  // the first closed frame below the nearest open ancestor
    while (first > 0 && !stack_[first - 1].dir) --first;
    for (std::size_t i = first; i <= top; ++i) {
        Frame& frame = stack_[i];
        if (frame.dir) continue;
        auto dir = std::make_shared<Directory>();
        const auto open = [&] {
            if (i == 0) return dir->open(path_of(0));
            return dir->open_child(*stack_[i - 1].dir, frame.folder->name, path_of(i));
        };
        std::error_code error = open();
        if (is_out_of_handles(error)) {
            release_open_frames(i == 0 ? top + 1 : i - 1);
            error = open();
        }
        DirectoryId id;
        if (!error) error = dir->identify(id);
        if (!error && id != frame.id) {
            // Another folder sits where this one was: this one is gone from here.
            error = std::make_error_code(std::errc::no_such_file_or_directory);
        }
        if (error) {
            if (!is_about_the_folder(error)) fail(FileOperation::open_folder, path_of(i), error);
            pass_over(path_of(i));
            // Nothing below a folder that is gone can be reached any more.
            for (std::size_t j = i; j <= top; ++j) {
                stack_[j].next_subfolder = stack_[j].folder->subfolders.size();
            }
            return false;
        }
        frame.dir = std::move(dir);
        // A frame opened only as a step on the way is closed again outside the window.
        if (i > 0 && !keeps_open(i - 1)) close_frame(stack_[i - 1]);
    }
    Frame& frame = stack_[top];
    listings_->attach(frame.folder->subfolders, frame.next_subfolder, frame.dir);
    frame.detached = false;
    return true;
}

void ListedWalk::enter(std::shared_ptr<ListedFolder> folder) {
    const std::size_t parent_path = dir_path_.size();
    const std::size_t parent_rel = rel_prefix_.size();
    append_native(dir_path_, folder->name);
    rel_prefix_.append(folder->name).push_back('/');
    bool slow = false;
    try {
        slow = listings_->take(folder);
        if (!folder->failure && is_out_of_handles(folder->open_error)) {
            // The pool's own open folders, or the frames the walk keeps open, may be what
            // ran out: one more try here with only the parent open.
            release_open_frames(stack_.size() - 1);
            slow = listings_->list_again(folder) || slow;
        }
        if (opened(*folder)) {
            push(std::move(folder));
            if (slow) hand_over();
            return;
        }
    } catch (...) {
        dir_path_.resize(parent_path);
        rel_prefix_.resize(parent_rel);
        throw;
    }
    dir_path_.resize(parent_path);
    rel_prefix_.resize(parent_rel);
    if (slow) hand_over();
}

void ListedWalk::hand_over() {
    std::vector<std::shared_ptr<ListedFolder>> pending;
    for (const Frame& frame : stack_) {
        const auto& subfolders = frame.folder->subfolders;
        pending.insert(pending.end(),
                       subfolders.begin() + static_cast<std::ptrdiff_t>(frame.next_subfolder),
                       subfolders.end());
    }
    listings_->list_ahead(pending);
}

std::int64_t ListedWalk::modification_time_ns() const noexcept {
    if (stack_.empty()) return 0;
    const ListedFolder& folder = *stack_.back().folder;
    return folder.dir ? folder.dir->modification_time_ns(name_, current_.path) : 0;
}

platform::FileStatus ListedWalk::file_status() const noexcept {
    if (stack_.empty()) return {};
    const ListedFolder& folder = *stack_.back().folder;
    return folder.dir ? folder.dir->file_status(name_, current_.path) : platform::FileStatus{};
}

const WalkedFile* ListedWalk::next() {
    if (!started_) {
        started_ = true;
        dir_path_ = root_path_;
        auto root = std::make_shared<ListedFolder>();
        root->path = root_path_;
        const bool slow = listings_->take_root(root);
        if (opened(*root)) {
            push(std::move(root));
            if (slow) hand_over();
        }
    }
    while (!stack_.empty()) {
        Frame& frame = stack_.back();
        ListedFolder& folder = *frame.folder;
        if (listing_) {
            while (next_entry_ < folder.entries.size()) {
                const ListedEntry& entry = folder.entries[next_entry_++];
                const std::string_view name = folder.name_of(entry);
                if (entry.kind == EntryKind::link_to_directory) continue;  // never entered
                if (walk_rules::passes_over(name, exclude_hidden_)) {
                    ++hidden_entries_;  // a hidden folder too: the pool never lists it
                    continue;
                }
                if (entry.kind != EntryKind::file) continue;  // folders come after the files
                if (!walk_rules::admits(name, false, allowed_exts_)) {
                    ++filtered_out_files_;
                    continue;
                }
                name_.assign(name);
                current_.path.assign(dir_path_);
                append_native(current_.path, name);
                current_.rel_path.assign(rel_prefix_).append(name);
                return &current_;
            }
            listing_ = false;
            // What the folder held is delivered; only its subfolders still need it, and
            // they keep it open themselves until they are opened.
            folder.entries = {};
            folder.names = {};
            folder.dir.reset();  // the frame keeps it while it is within the window
            if (folder.read_error) {
                if (!is_about_the_folder(folder.read_error)) {
                    fail(FileOperation::read_folder, dir_path_, folder.read_error);
                }
                // The folder went away while it was read: what it still held is out of reach.
                pass_over(dir_path_);
            }
        }
        // A frame closed meanwhile is opened again only when it has a subfolder left; when
        // it turns out to be gone, its remaining subfolders are dropped.
        if (frame.next_subfolder < folder.subfolders.size() && frame.detached && !reopen_top()) {
            continue;
        }
        if (frame.next_subfolder < folder.subfolders.size()) {
            // Taken out, so that a subtree walked whole is let go at once.
            enter(std::move(folder.subfolders[frame.next_subfolder++]));
            continue;
        }
        stack_.pop_back();
        if (!stack_.empty()) {
            dir_path_.resize(stack_.back().path_size);
            rel_prefix_.resize(stack_.back().rel_size);
        }
    }
    return nullptr;
}

}  // namespace quelvar
