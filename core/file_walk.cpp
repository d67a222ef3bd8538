#include "core/file_walk.hpp"

#include <memory>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/paths.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// Writes `dir` joined with `name` into `out`, reusing its buffer.
void join_native_into(std::string& out, const std::string& dir, std::string_view name) {
    out.assign(dir);
    if (out.empty() || !is_path_separator(out.back())) {
        out.push_back(NATIVE_SEPARATOR);
    }
    out.append(name);
}

std::string join_native(const std::string& dir, std::string_view name) {
    std::string joined;
    join_native_into(joined, dir, name);
    return joined;
}

enum class EntryKind { file, directory, link_to_directory };

#ifdef _WIN32

// One directory's entries in listing order, through std::filesystem.
class Listing {
public:
    // Lists `dir_text`, the subdirectory `name` of `parent` when there is a parent.
    Listing(const Listing* /*parent*/, const std::string& /*name*/, const std::string& dir_text)
        : entries_(to_path(dir_text), open_error_) {}
    bool is_open() const { return !open_error_; }

    // The time of `name` in this directory, whose full path is `path`.
    std::int64_t modification_time_ns(const std::string& /*name*/, const std::string& path) const {
        return quelvar::modification_time_ns(path);
    }

    // The next entry's name and kind; false at the end or when the listing fails midway
    // (the rest of such a listing is skipped).
    bool next(std::string& name, EntryKind& kind) {
        if (entries_ == fs::directory_iterator()) return false;
        const fs::directory_entry& entry = *entries_;
        std::error_code ec;
        if (entry.is_symlink(ec)) {
            kind = entry.is_directory(ec) ? EntryKind::link_to_directory : EntryKind::file;
        } else {
            kind = entry.is_directory(ec) ? EntryKind::directory : EntryKind::file;
        }
        name = path_text(entry.path().filename());
        entries_.increment(ec);
        if (ec) entries_ = fs::directory_iterator();
        return true;
    }

private:
    std::error_code open_error_;
    fs::directory_iterator entries_;
};

#else

// An owned file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~FileDescriptor() { reset(); }
    int get() const noexcept { return fd_; }
    int release() noexcept { return std::exchange(fd_, -1); }

private:
    void reset() noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_;
};

// One directory's entries in listing order. The directory is opened relative to its parent's
// open directory, so that the kernel does not resolve the whole path again for every
// directory; the entry types come from the listing, and only links (and entries of
// unreported type) cost a stat, relative to the open directory. std::filesystem's iterator
// builds a full path value for every entry, which costs more than the rest of the walk
// together. On Linux the entries are read with getdents64 straight into a buffer: readdir's
// fdopendir costs two more system calls per directory, which a walk of many small
// directories notices.
class Listing {
public:
    // Lists `dir_text`, the subdirectory `name` of `parent` when there is a parent.
    Listing(const Listing* parent, const std::string& name, const std::string& dir_text)
        : fd_(parent != nullptr && parent->is_open()
                  ? ::openat(parent->fd_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                  : ::open(dir_text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
#ifndef __linux__
        if (fd_.get() < 0) return;
        dir_.reset(::fdopendir(fd_.get()));
        if (dir_) {
            // The DIR owns the descriptor now; it stays readable through fd_ for *at calls.
            fd_view_ = fd_.release();
        }
#endif
    }
    bool is_open() const { return fd() >= 0; }

    // The time of `name` in this directory, read relative to the open directory.
    std::int64_t modification_time_ns(const std::string& name, const std::string& /*path*/) const {
        struct stat info {};
        if (::fstatat(fd(), name.c_str(), &info, 0) != 0) return 0;
        return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
               info.st_mtim.tv_nsec;
    }

    // The next entry's name and kind; false at the end or when reading fails midway (the
    // rest of such a listing is skipped).
    bool next(std::string& name, EntryKind& kind) {
        for (;;) {
            const char* entry_name = nullptr;
            unsigned char type = DT_UNKNOWN;
            if (!read_entry(entry_name, type)) return false;
            const std::string_view view(entry_name);
            if (view == "." || view == "..") continue;
            name.assign(view);
            kind = kind_of(entry_name, type);
            return true;
        }
    }

private:
#ifdef __linux__
    int fd() const { return fd_.get(); }

    bool read_entry(const char*& name, unsigned char& type) {
        if (next_ >= end_) {
            if (end_reached_ || fd_.get() < 0) return false;
            if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(BUFFER_SIZE);
            const ssize_t read = ::getdents64(fd_.get(), buffer_.get(), BUFFER_SIZE);
            if (read <= 0) {
                // The end, or a failure midway: either way nothing more is read; the
                // directory stays open for the *at calls of its files.
                end_reached_ = true;
                return false;
            }
            next_ = 0;
            end_ = static_cast<std::size_t>(read);
        }
        const auto* entry = reinterpret_cast<const dirent64*>(buffer_.get() + next_);
        next_ += entry->d_reclen;
        name = entry->d_name;
        type = entry->d_type;
        return true;
    }

    static constexpr std::size_t BUFFER_SIZE = 32 * 1024;
    FileDescriptor fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t next_ = 0;
    std::size_t end_ = 0;
    bool end_reached_ = false;
#else
    int fd() const { return dir_ ? fd_view_ : -1; }

    bool read_entry(const char*& name, unsigned char& type) {
        if (!dir_) return false;
        const dirent* entry = ::readdir(dir_.get());
        if (entry == nullptr) return false;
        name = entry->d_name;
        type = entry->d_type;
        return true;
    }

    struct Closer {
        void operator()(DIR* dir) const noexcept { ::closedir(dir); }
    };
    FileDescriptor fd_;  // until fdopendir takes it over
    std::unique_ptr<DIR, Closer> dir_;
    int fd_view_ = -1;
#endif

    EntryKind kind_of(const char* name, unsigned char type) const {
        struct stat info {};
        if (type == DT_UNKNOWN) {
            if (::fstatat(fd(), name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::file;
            type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
        }
        if (type == DT_DIR) return EntryKind::directory;
        if (type != DT_LNK) return EntryKind::file;
        const bool to_folder = ::fstatat(fd(), name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        return to_folder ? EntryKind::link_to_directory : EntryKind::file;
    }
};

#endif

}  // namespace

struct FileWalk::Frame {
    std::string dir_text;
    std::string rel_prefix;  // "" for the root, else "a/b/"
    Listing listing;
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

void FileWalk::enter(std::string dir_text, std::string rel_prefix, const std::string& name) {
    Listing listing(stack_.empty() ? nullptr : &stack_.back().listing, name, dir_text);
    // A directory that cannot be opened is passed over without a stop check.
    if (!listing.is_open()) return;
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

std::int64_t FileWalk::modification_time_ns() const noexcept {
    // The file just delivered belongs to the directory on top of the stack: a directory's
    // subdirectories are entered only after its last file was delivered.
    if (stack_.empty()) return 0;
    return stack_.back().listing.modification_time_ns(name_, current_.path);
}

const WalkedFile* FileWalk::next() {
    if (!started_) {
        started_ = true;
        enter(path_text(root_), "", "");
    }
    while (!stack_.empty()) {
        Frame& frame = stack_.back();
        EntryKind kind = EntryKind::file;
        while (!frame.listing_done) {
            if (!frame.listing.next(name_, kind)) {
                frame.listing_done = true;
                break;
            }
            if (kind == EntryKind::directory) {
                if (!(exclude_hidden_ && is_hidden_name(name_))) frame.subdirs.push_back(name_);
            } else if (kind == EntryKind::file && admits(name_)) {
                join_native_into(current_.path, frame.dir_text, name_);
                current_.rel_path.assign(frame.rel_prefix).append(name_);
                return &current_;
            }
            // Links to folders count as subdirectories but are never entered.
        }
        if (frame.next_subdir < frame.subdirs.size()) {
            const std::string& name = frame.subdirs[frame.next_subdir++];
            std::string dir_text = join_native(frame.dir_text, name);
            std::string rel_prefix = frame.rel_prefix + name + "/";
            enter(std::move(dir_text), std::move(rel_prefix), name);  // may grow the stack
            continue;
        }
        stack_.pop_back();
    }
    return nullptr;
}

}  // namespace quelvar
