#include "core/file_walk.hpp"

#include <cerrno>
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

// Appends `name` to the folder path `dir` with the native separator.
void append_component(std::string& dir, std::string_view name) {
    if (dir.empty() || !is_path_separator(dir.back())) dir.push_back(NATIVE_SEPARATOR);
    dir.append(name);
}

enum class EntryKind { file, directory, link_to_directory };

// What reading the next entry of a listing gave.
enum class Read { entry, end, failed };

#ifdef _WIN32

// Nothing identifies a folder between two openings: Windows lists a folder by its path, and a
// closed frame is opened again by its path as well.
struct DirectoryId {
    bool operator==(const DirectoryId&) const = default;
};

// An open directory: its entries, read in listing order.
class Directory {
public:
    bool is_open() const { return open_; }
    void close() noexcept {
        entries_ = fs::directory_iterator();
        open_ = false;
    }

    // Opens the folder `path`; the error when it cannot be listed.
    std::error_code open(std::string_view path) {
        std::error_code ec;
        entries_ = fs::directory_iterator(to_path(path), ec);
        open_ = !ec;
        return ec;
    }

    // The next entry's name and kind.
    Read next(std::string& name, EntryKind& kind, std::error_code& error) {
        if (entries_ == fs::directory_iterator()) return Read::end;
        const fs::directory_entry& entry = *entries_;
        std::error_code ec;
        if (entry.is_symlink(ec)) {
            kind = entry.is_directory(ec) ? EntryKind::link_to_directory : EntryKind::file;
        } else {
            kind = entry.is_directory(ec) ? EntryKind::directory : EntryKind::file;
        }
        name = path_text(entry.path().filename());
        entries_.increment(error);
        if (error) {
            entries_ = fs::directory_iterator();
            return Read::failed;
        }
        return Read::entry;
    }

    // The time of `name` in this directory, whose full path is `path`.
    std::int64_t modification_time_ns(const std::string& /*name*/, const std::string& path) const {
        return quelvar::modification_time_ns(path);
    }

private:
    fs::directory_iterator entries_;
    bool open_ = false;
};

std::error_code open_root(std::string_view path, Directory& out) {
    return out.open(path);
}

std::error_code open_subdirectory(const Directory& /*parent*/, const std::string& /*name*/,
                                  std::string_view path, Directory& out) {
    return out.open(path);
}

std::error_code identify(const Directory& /*dir*/, DirectoryId& /*id*/) {
    return {};
}

// Reads the listing of the directory last started; each directory keeps its own position.
class Listing {
public:
    void start() noexcept {}
    Read next(Directory& dir, std::string& name, EntryKind& kind, std::error_code& error) {
        return dir.next(name, kind, error);
    }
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
    void reset() noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// What tells a folder opened again from the one first opened under its name.
struct DirectoryId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const DirectoryId&) const = default;
};

// An open directory. Directories are opened relative to their parent's open directory, so
// that the kernel does not resolve the whole path again for every directory, and so that
// paths longer than PATH_MAX are no obstacle; entry types come from the listing, and only
// links (and entries of unreported type) cost a stat, relative to the open directory.
// std::filesystem's iterator builds a full path value for every entry, which costs more
// than the rest of the walk together.
class Directory {
public:
    bool is_open() const { return fd() >= 0; }
    void close() noexcept {
#ifndef __linux__
        dir_.reset();
#endif
        fd_.reset();
    }

    // Takes over an open descriptor, or records why there is none.
    std::error_code adopt(int fd) {
        if (fd < 0) return last_error();
        fd_ = FileDescriptor(fd);
        return {};
    }

    // The time of `name` in this directory, read relative to it.
    std::int64_t modification_time_ns(const std::string& name, const std::string& /*path*/) const {
        struct stat info {};
        if (::fstatat(fd(), name.c_str(), &info, 0) != 0) return 0;
        return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
               info.st_mtim.tv_nsec;
    }

    // The kind of the entry `name` whose listed type is `type`.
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

#ifdef __linux__
    int fd() const {
        return fd_.get();
    }

private:
    FileDescriptor fd_;
#else
    int fd() const {
        return dir_ ? ::dirfd(dir_.get()) : fd_.get();
    }

    // The next entry through readdir, whose DIR takes the descriptor over on first use.
    bool read_entry(const char*& name, unsigned char& type, std::error_code& error) {
        if (!dir_) {
            dir_.reset(::fdopendir(fd_.get()));
            if (!dir_) {
                error = last_error();
                return false;
            }
            fd_.release();
        }
        errno = 0;
        const dirent* entry = ::readdir(dir_.get());
        if (entry == nullptr) {
            if (errno != 0) error = last_error();
            return false;
        }
        name = entry->d_name;
        type = entry->d_type;
        return true;
    }

private:
    struct Closer {
        void operator()(DIR* dir) const noexcept { ::closedir(dir); }
    };
    FileDescriptor fd_;  // until fdopendir takes it over
    std::unique_ptr<DIR, Closer> dir_;
#endif
};

int open_flags() {
    return O_RDONLY | O_DIRECTORY | O_CLOEXEC;
}

std::error_code open_root(std::string_view path, Directory& out) {
    const std::string text(path);
    int fd = -1;
    do {
        fd = ::open(text.c_str(), open_flags());
    } while (fd < 0 && errno == EINTR);
    return out.adopt(fd);
}

// Opens `name` in `parent`, never through a link: a folder replaced by a link since it was
// listed is not entered.
std::error_code open_subdirectory(const Directory& parent, const std::string& name,
                                  std::string_view /*path*/, Directory& out) {
    int fd = -1;
    do {
        fd = ::openat(parent.fd(), name.c_str(), open_flags() | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    return out.adopt(fd);
}

std::error_code identify(const Directory& dir, DirectoryId& id) {
    struct stat info {};
    if (::fstat(dir.fd(), &info) != 0) return last_error();
    id = {info.st_dev, info.st_ino};
    return {};
}

// Reads the listing of the directory last started.
class Listing {
public:
    // Begins the listing of a newly opened directory.
    void start() noexcept {
#ifdef __linux__
        next_ = 0;
        end_ = 0;
#endif
    }

    // The next entry of the directory last started, other than "." and "..".
    Read next(Directory& dir, std::string& name, EntryKind& kind, std::error_code& error) {
        for (;;) {
            const char* entry_name = nullptr;
            unsigned char type = DT_UNKNOWN;
            if (!read_entry(dir, entry_name, type, error)) return error ? Read::failed : Read::end;
            const std::string_view view(entry_name);
            if (view == "." || view == "..") continue;
            name.assign(view);
            kind = dir.kind_of(entry_name, type);
            return Read::entry;
        }
    }

private:
#ifdef __linux__
    // getdents64 reads straight into the buffer: readdir's fdopendir costs two more system
    // calls (and a buffer) per directory, which a walk of many small directories notices.
    bool read_entry(const Directory& dir, const char*& name, unsigned char& type,
                    std::error_code& error) {
        if (next_ >= end_) {
            if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(BUFFER_SIZE);
            ssize_t read = 0;
            do {
                read = ::getdents64(dir.fd(), buffer_.get(), BUFFER_SIZE);
            } while (read < 0 && errno == EINTR);
            if (read < 0) error = last_error();
            if (read <= 0) return false;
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
    std::unique_ptr<char[]> buffer_;
    std::size_t next_ = 0;
    std::size_t end_ = 0;
#else
    bool read_entry(Directory& dir, const char*& name, unsigned char& type,
                    std::error_code& error) {
        return dir.read_entry(name, type, error);
    }
#endif
};

#endif

// Whether `error` says something about the folder itself (no access, gone, not a folder,
// replaced by a link), so that passing over the folder is the right answer. Any other error,
// running out of handles or memory above all, says nothing about the folder.
bool is_about_the_folder(const std::error_code& error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
           error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
           error == std::errc::too_many_symbolic_link_levels;
}

bool is_out_of_handles(const std::error_code& error) {
    return error == std::errc::too_many_files_open ||
           error == std::errc::too_many_files_open_in_system;
}

[[noreturn]] void fail(const char* what, std::string_view path, const std::error_code& error) {
    throw fs::filesystem_error(what, to_path(path), error);
}

// The deepest frames that keep their directory open, besides the root. Ordinary trees are
// shallower, so that no frame is ever closed and opened again; several walks at once stay
// far below even a tight limit on open files.
constexpr std::size_t OPEN_WINDOW = 8;

}  // namespace

// Reads the listing of the top frame, the only one ever read: a directory's listing is read
// to its end before any of its subdirectories is entered, so one buffer serves every
// directory of the walk.
class FileWalk::Reader : public Listing {};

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

FileWalk::FileWalk(FileWalk&&) noexcept = default;
FileWalk& FileWalk::operator=(FileWalk&&) noexcept = default;
FileWalk::~FileWalk() = default;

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
        if (identify(frame.dir, frame.id)) return;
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
    if (unreadable_folders_++ == 0) first_unreadable_.assign(path);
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
    std::error_code error = open_root(dir_path_, frame.dir);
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
    append_component(dir_path_, name);
    rel_prefix_.append(name).push_back('/');
    Frame frame;
    std::error_code error = open_subdirectory(parent.dir, name, dir_path_, frame.dir);
    if (is_out_of_handles(error)) {
        release_cached(stack_.size() - 1);
        error = open_subdirectory(parent.dir, name, dir_path_, frame.dir);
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
            if (i == 0) return open_root(path_of(0), frame.dir);
            const Frame& parent = stack_[i - 1];
            return open_subdirectory(parent.dir, parent.subdirs[parent.next_subdir - 1], path_of(i),
                                     frame.dir);
        };
        std::error_code error = open();
        if (is_out_of_handles(error)) {
            release_cached(i == 0 ? top + 1 : i - 1);
            error = open();
        }
        DirectoryId id;
        if (!error) error = identify(frame.dir, id);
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

bool FileWalk::admits(std::string_view name) const {
    if (exclude_hidden_ && is_hidden_name(name)) return false;
    if (!allowed_exts_) return true;
    const std::string suffix = to_lower(split_name(name).suffix);
    return allowed_exts_->contains(suffix);
}

std::int64_t FileWalk::modification_time_ns() const noexcept {
    // The file just delivered belongs to the directory on top of the stack, which is open
    // while its listing is read: its subdirectories are entered only after its last file was
    // delivered.
    if (stack_.empty()) return 0;
    return stack_.back().dir.modification_time_ns(name_, current_.path);
}

const WalkedFile* FileWalk::next() {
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
                if (!(exclude_hidden_ && is_hidden_name(name_))) frame.subdirs.push_back(name_);
            } else if (kind == EntryKind::file && admits(name_)) {
                current_.path.assign(dir_path_);
                append_component(current_.path, name_);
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
