#include "core/file_walk.hpp"

#include <system_error>
#include <utility>

#include "core/paths.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

#ifdef _WIN32
constexpr char NATIVE_SEPARATOR = '\\';
#else
constexpr char NATIVE_SEPARATOR = '/';
#endif

std::string join_native(const std::string& dir, std::string_view name) {
    std::string joined;
    joined.reserve(dir.size() + 1 + name.size());
    joined = dir;
    if (joined.empty() || (joined.back() != '/' && joined.back() != NATIVE_SEPARATOR)) {
        joined.push_back(NATIVE_SEPARATOR);
    }
    joined.append(name);
    return joined;
}

enum class EntryKind { file, directory, link_to_directory };

// Types come from the listing itself; only links (and entries whose type the file system
// does not report) cost a stat.
EntryKind classify(const fs::directory_entry& entry) {
    std::error_code ec;
    if (entry.is_symlink(ec)) {
        return entry.is_directory(ec) ? EntryKind::link_to_directory : EntryKind::file;
    }
    return entry.is_directory(ec) ? EntryKind::directory : EntryKind::file;
}

}  // namespace

struct FileWalk::Frame {
    std::string dir_text;
    std::string rel_prefix;  // "" for the root, else "a/b/"
    fs::directory_iterator listing;
    bool listing_done = false;
    std::vector<std::string> subdirs;
    std::size_t next_subdir = 0;
};

FileWalk::FileWalk(fs::path root_folder, bool exclude_hidden, ExtensionFilter allowed_exts,
                   StopPredicate should_stop)
    : root_(std::move(root_folder)),
      exclude_hidden_(exclude_hidden),
      allowed_exts_(std::move(allowed_exts)),
      should_stop_(std::move(should_stop)) {}

FileWalk::FileWalk(FileWalk&&) noexcept = default;
FileWalk& FileWalk::operator=(FileWalk&&) noexcept = default;
FileWalk::~FileWalk() = default;

void FileWalk::enter(std::string dir_text, std::string rel_prefix) {
    std::error_code ec;
    fs::directory_iterator listing(to_path(dir_text), ec);
    // A directory that cannot be opened is passed over without a stop check.
    if (ec) return;
    if (should_stop_ && should_stop_()) throw CancelledError();
    stack_.push_back(
        Frame{std::move(dir_text), std::move(rel_prefix), std::move(listing), false, {}, 0});
}

bool FileWalk::admits(std::string_view name) const {
    if (exclude_hidden_ && is_hidden_name(name)) return false;
    if (!allowed_exts_) return true;
    const std::string suffix = to_lower(split_name(name).suffix);
    return allowed_exts_->contains(suffix);
}

const WalkedFile* FileWalk::next() {
    if (!started_) {
        started_ = true;
        enter(path_text(root_), "");
    }
    while (!stack_.empty()) {
        Frame& frame = stack_.back();
        while (!frame.listing_done) {
            if (frame.listing == fs::directory_iterator()) {
                frame.listing_done = true;
                break;
            }
            const fs::directory_entry& entry = *frame.listing;
            const EntryKind kind = classify(entry);
            std::string name = path_text(entry.path().filename());
            std::error_code ec;
            frame.listing.increment(ec);
            if (ec) {
                // The rest of a listing that fails midway is skipped.
                frame.listing = fs::directory_iterator();
                frame.listing_done = true;
            }

            if (kind == EntryKind::directory) {
                if (!(exclude_hidden_ && is_hidden_name(name))) {
                    frame.subdirs.push_back(std::move(name));
                }
            } else if (kind == EntryKind::file && admits(name)) {
                current_.path = join_native(frame.dir_text, name);
                current_.rel_path = frame.rel_prefix + name;
                return &current_;
            }
            // Links to folders count as subdirectories but are never entered.
        }
        if (frame.next_subdir < frame.subdirs.size()) {
            const std::string& name = frame.subdirs[frame.next_subdir++];
            std::string dir_text = join_native(frame.dir_text, name);
            std::string rel_prefix = frame.rel_prefix + name + "/";
            enter(std::move(dir_text), std::move(rel_prefix));  // may grow the stack
            continue;
        }
        stack_.pop_back();
    }
    return nullptr;
}

}  // namespace quelvar
