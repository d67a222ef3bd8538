#include "core/file_walk.hpp"

#include <memory>
#include <system_error>
#include <utility>

#include "core/listed_walk.hpp"
#include "core/paths.hpp"
#include "core/platform/directory.hpp"
#include "core/text.hpp"
#include "core/walk_rules.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using platform::Directory;
using platform::DirectoryId;
using platform::EntryKind;
using platform::Read;

using walk_rules::fail;
using walk_rules::is_about_the_folder;
using walk_rules::is_out_of_handles;

// The deepest frames that keep their directory open, besides the root. Ordinary trees are
// shallower, so that no frame is ever closed and opened again; several walks at once stay
// far below even a tight limit on open files.
constexpr std::size_t OPEN_WINDOW = 8;

}  // namespace

// Reads the listing of the top frame, the only one ever read: a directory's listing is read
// to its end before any of its subdirectories is entered, so one buffer serves every
// directory of the walk.
class FileWalk::Reader : public platform::Listing {};

// One directory on the way from the root to the one being walked. Its path is the first
// `path_size` bytes of the walk's current path, its path below the root the first `rel_size`
// bytes of the current relative prefix: a frame keeps only what is its own. Its listing has
// ended unless it is the top frame.
struct FileWalk::Frame {
    Directory dir;  // closed while the frame is outside the window of open frames
    DirectoryId id{};
    bool identified = false;  // `id` was read, when the directory was first closed
    std::size_t path_size = 0;
    std::size_t rel_size = 0;
    std::vector<std::string> subdirs;
    std::size_t next_subdir = 0;
};

FileWalk::FileWalk(fs::path root_folder, bool exclude_hidden, ExtensionFilter allowed_exts,
                   StopPredicate should_stop)
    : root_(std::move(root_folder)),
      exclude_hidden_(exclude_hidden),
      allowed_exts_(std::move(allowed_exts)),
      should_stop_(std::move(should_stop)) {}

FileWalk::FileWalk(fs::path root_folder, bool exclude_hidden, ExtensionFilter allowed_exts,
                   StopPredicate should_stop, ListingPool& pool)
    : root_(std::move(root_folder)),
      exclude_hidden_(exclude_hidden),
      listed_(std::make_unique<ListedWalk>(path_text(root_), exclude_hidden,
                                           std::move(allowed_exts), std::move(should_stop), pool)) {
}

FileWalk::FileWalk(FileWalk&&) noexcept = default;
FileWalk& FileWalk::operator=(FileWalk&&) noexcept = default;
FileWalk::~FileWalk() = default;

std::uint64_t FileWalk::unreadable_folders() const noexcept {
    return unreadable_folder_paths().size();
}

const std::string& FileWalk::first_unreadable_folder() const noexcept {
    static const std::string none;
    const std::vector<std::string>& paths = unreadable_folder_paths();
    return paths.empty() ? none : paths.front();
}

const std::vector<std::string>& FileWalk::unreadable_folder_paths() const noexcept {
    return listed_ ? listed_->unreadable_folder_paths() : unreadable_;
}

std::uint64_t FileWalk::hidden_entries() const noexcept {
    return listed_ ? listed_->hidden_entries() : hidden_entries_;
}

std::uint64_t FileWalk::filtered_out_files() const noexcept {
    return listed_ ? listed_->filtered_out_files() : filtered_out_files_;
}

std::string_view FileWalk::path_of(std::size_t index) const noexcept {
    return std::string_view(dir_path_).substr(0, stack_[index].path_size);
}

bool FileWalk::keeps_open(std::size_t index) const noexcept {
    return index == 0 || index + OPEN_WINDOW >= stack_.size();
}

void FileWalk::close_frame(Frame& frame) noexcept {
    if (!frame.dir.is_open()) return;
    if (!frame.identified) {
        // A directory that cannot be identified could not be told from a stranger later,
        // so it stays open.
        if (frame.dir.identify(frame.id)) return;
        frame.identified = true;
    }
    frame.dir.close();
}

void FileWalk::release_cached(std::size_t keep) noexcept {
    for (std::size_t i = 0; i < stack_.size(); ++i) {
        if (i != keep) close_frame(stack_[i]);
    }
}

void FileWalk::pass_over(std::string_view path) {
    unreadable_.emplace_back(path);
}

void FileWalk::push(Frame frame) {
    frame.path_size = dir_path_.size();
    frame.rel_size = rel_prefix_.size();
    stack_.push_back(std::move(frame));
    if (!reader_) reader_ = std::make_unique<Reader>();
    reader_->start();
    listing_ = true;
    // The window of open frames moved one deeper; the frame it left is closed.
    if (stack_.size() > OPEN_WINDOW + 1) close_frame(stack_[stack_.size() - OPEN_WINDOW - 1]);
}

void FileWalk::enter_root() {
    dir_path_ = path_text(root_);
    Frame frame;
    std::error_code error = frame.dir.open(dir_path_);
    if (error) {
        if (!is_about_the_folder(error)) fail("cannot open folder", dir_path_, error);
        pass_over(dir_path_);  // without a stop check
        return;
    }
    if (should_stop_ && should_stop_()) throw CancelledError();
    push(std::move(frame));
}

void FileWalk::enter(const std::string& name) {
    // `name` lives in the parent frame, which moves once the new frame is pushed.
    Frame& parent = stack_.back();
    const std::size_t parent_path = dir_path_.size();
    const std::size_t parent_rel = rel_prefix_.size();
    append_native(dir_path_, name);
    rel_prefix_.append(name).push_back('/');
    Frame frame;
    std::error_code error = frame.dir.open_child(parent.dir, name, dir_path_);
    if (is_out_of_handles(error)) {
        release_cached(stack_.size() - 1);
        error = frame.dir.open_child(parent.dir, name, dir_path_);
    }
    if (error) {
        if (!is_about_the_folder(error)) fail("cannot open folder", dir_path_, error);
        pass_over(dir_path_);  // with everything below it, and without a stop check
        dir_path_.resize(parent_path);
        rel_prefix_.resize(parent_rel);
        return;
    }
    // A directory that can be opened is entered: the stop is asked before its listing.
    if (should_stop_ && should_stop_()) {
        dir_path_.resize(parent_path);
        rel_prefix_.resize(parent_rel);
        throw CancelledError();
    }
    push(std::move(frame));
}

bool FileWalk::reopen_top() {
    const std::size_t top = stack_.size() - 1;
    std::size_t first = top;  // the first closed frame below the nearest open ancestor
    while (first > 0 && !stack_[first - 1].dir.is_open()) --first;
    for (std::size_t i = first; i <= top; ++i) {
        Frame& frame = stack_[i];
        const auto open = [&] {
            if (i == 0) return frame.dir.open(path_of(0));
            const Frame& parent = stack_[i - 1];
            return frame.dir.open_child(parent.dir, parent.subdirs[parent.next_subdir - 1],
                                        path_of(i));
        };
        std::error_code error = open();
        if (is_out_of_handles(error)) {
            release_cached(i == 0 ? top + 1 : i - 1);
            error = open();
        }
        DirectoryId id;
        if (!error) error = frame.dir.identify(id);
        if (!error && id != frame.id) {
            // Another folder sits where this one was: this one is gone from here.
            error = std::make_error_code(std::errc::no_such_file_or_directory);
        }
        if (error) {
            frame.dir.close();
            if (!is_about_the_folder(error)) fail("cannot open folder", path_of(i), error);
            pass_over(path_of(i));
            // Nothing below a folder that is gone can be reached any more.
            for (std::size_t j = i; j <= top; ++j) {
                stack_[j].next_subdir = stack_[j].subdirs.size();
            }
            return false;
        }
        // A frame opened only as a step on the way is closed again outside the window.
        if (i > 0 && !keeps_open(i - 1)) close_frame(stack_[i - 1]);
    }
    return true;
}

bool FileWalk::admits(std::string_view name) {
    if (exclude_hidden_ && is_hidden_name(name)) {
        ++hidden_entries_;
        return false;
    }
    if (walk_rules::admits(name, false, allowed_exts_)) return true;
    ++filtered_out_files_;
    return false;
}

std::int64_t FileWalk::modification_time_ns() const noexcept {
    if (listed_) return listed_->modification_time_ns();
    // The file just delivered belongs to the directory on top of the stack, which is open
    // while its listing is read: its subdirectories are entered only after its last file was
    // delivered.
    if (stack_.empty()) return 0;
    return stack_.back().dir.modification_time_ns(name_, current_.path);
}

platform::FileStatus FileWalk::file_status() const noexcept {
    if (listed_) return listed_->file_status();
    if (stack_.empty()) return {};
    return stack_.back().dir.file_status(name_, current_.path);
}

const WalkedFile* FileWalk::next() {
    if (listed_) return listed_->next();
    if (!started_) {
        started_ = true;
        enter_root();
    }
    while (!stack_.empty()) {
        Frame& frame = stack_.back();
        while (listing_) {
            EntryKind kind = EntryKind::file;
            std::error_code error;
            const Read read = reader_->next(frame.dir, name_, kind, error);
            if (read == Read::end) {
                listing_ = false;
            } else if (read == Read::failed) {
                if (!is_about_the_folder(error)) fail("cannot read folder", dir_path_, error);
                // The folder went away while it was read: what it still held is out of reach.
                pass_over(dir_path_);
                frame.subdirs.clear();
                listing_ = false;
            } else if (kind == EntryKind::directory) {
                if (!(exclude_hidden_ && is_hidden_name(name_))) {
                    frame.subdirs.push_back(name_);
                } else {
                    ++hidden_entries_;
                }
            } else if (kind == EntryKind::file && admits(name_)) {
                current_.path.assign(dir_path_);
                append_native(current_.path, name_);
                current_.rel_path.assign(rel_prefix_).append(name_);
                return &current_;
            }
            // Links to folders count as subdirectories but are never entered.
        }
        // A frame closed meanwhile is opened again only when it has a subdirectory left; when
        // it turns out to be gone, its remaining subdirectories are dropped.
        if (frame.next_subdir < frame.subdirs.size() && (frame.dir.is_open() || reopen_top())) {
            enter(frame.subdirs[frame.next_subdir++]);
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
