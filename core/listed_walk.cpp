#include "core/listed_walk.hpp"

#include <utility>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/walk_rules.hpp"

namespace quelvar {

using platform::EntryKind;
using walk_rules::fail;
using walk_rules::is_about_the_folder;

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
        fail("cannot open folder", dir_path_, folder.open_error);
    pass_over(dir_path_);  // with everything below it, and without a stop check
    return false;
}

void ListedWalk::push(std::shared_ptr<ListedFolder> folder) {
    // A folder that can be opened is entered: the stop is asked before its listing.
    if (should_stop_ && should_stop_()) throw CancelledError();
    stack_.push_back({std::move(folder), 0, dir_path_.size(), rel_prefix_.size()});
    next_entry_ = 0;
    listing_ = true;
}

void ListedWalk::enter(std::shared_ptr<ListedFolder> folder) {
    const std::size_t parent_path = dir_path_.size();
    const std::size_t parent_rel = rel_prefix_.size();
    append_native(dir_path_, folder->name);
    rel_prefix_.append(folder->name).push_back('/');
    bool slow = false;
    try {
        slow = listings_->take(folder);
        if (!folder->failure && folder->open_error && !is_about_the_folder(folder->open_error)) {
            // The pool's own open folders may be what ran out: one more try here, as the
            // walk alone would have made it.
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
                if (exclude_hidden_ && is_hidden_name(name)) {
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
            folder.dir.reset();
            if (folder.read_error) {
                if (!is_about_the_folder(folder.read_error)) {
                    fail("cannot read folder", dir_path_, folder.read_error);
                }
                // The folder went away while it was read: what it still held is out of reach.
                pass_over(dir_path_);
            }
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
