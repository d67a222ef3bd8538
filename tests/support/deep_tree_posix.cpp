#include "tests/support/deep_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace quelvar::testing {
namespace {

constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// An owned descriptor; the move keeps only one owner.
class Fd {
public:
    explicit Fd(int fd = -1) noexcept : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

void check(bool ok, const std::string& what) {
    if (!ok) throw std::system_error(errno, std::generic_category(), what);
}

// Removes every file and empty folder in `dir`; returns the name of a folder in it that
// still holds something, or "" when nothing is left that can be removed from here. The
// listing reads a descriptor of its own, from the start (a tree thousands of folders deep is
// listed twice per folder).
std::string clear_level(int dir) {
    const int own = ::dup(dir);
    DIR* listing = own < 0 ? nullptr : ::fdopendir(own);
    if (listing == nullptr) {
        if (own >= 0) ::close(own);
        return {};
    }
    ::rewinddir(listing);
    std::string full;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (::unlinkat(dir, entry->d_name, 0) == 0) continue;
        if (::unlinkat(dir, entry->d_name, AT_REMOVEDIR) == 0) continue;
        if (errno == ENOTEMPTY || errno == EEXIST) {
            full = name;
            break;
        }
    }
    ::closedir(listing);
    return full;
}

}  // namespace

void make_chain(const fs::path& base, std::string_view name, std::size_t levels,
                const std::vector<std::string>& files) {
    fs::create_directories(base);
    const std::string component(name);
    Fd dir(::open(base.c_str(), FOLDER_FLAGS));
    check(dir.get() >= 0, "open " + base.string());
    for (std::size_t level = 0; level < levels; ++level) {
        check(::mkdirat(dir.get(), component.c_str(), 0755) == 0, "mkdirat " + component);
        Fd child(::openat(dir.get(), component.c_str(), FOLDER_FLAGS));
        check(child.get() >= 0, "openat " + component);
        dir = std::move(child);
    }
    for (const std::string& file : files) {
        const Fd created(
            ::openat(dir.get(), file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        check(created.get() >= 0, "create " + file);
    }
}

void remove_tree(const fs::path& path) noexcept {
    ::chmod(path.c_str(), 0700);
    Fd dir(::open(path.c_str(), FOLDER_FLAGS));
    if (dir.get() < 0) {
        ::unlink(path.c_str());
        return;
    }
    // Depth first with one folder open: down into a folder that still holds something, back
    // up through ".." once it is empty. The names on the way are all that grows with depth.
    std::vector<std::string> way;
    for (;;) {
        const std::string full = clear_level(dir.get());
        if (!full.empty()) {
            ::fchmodat(dir.get(), full.c_str(), 0700, 0);
            Fd child(::openat(dir.get(), full.c_str(), FOLDER_FLAGS));
            if (child.get() < 0) return;
            dir = std::move(child);
            way.push_back(full);
            continue;
        }
        if (way.empty()) break;
        Fd parent(::openat(dir.get(), "..", FOLDER_FLAGS));
        if (parent.get() < 0) return;
        dir = std::move(parent);
        // A folder that stays after it was cleared would be entered again and again.
        if (::unlinkat(dir.get(), way.back().c_str(), AT_REMOVEDIR) != 0) return;
        way.pop_back();
    }
    dir = Fd();
    ::rmdir(path.c_str());
}

}  // namespace quelvar::testing
