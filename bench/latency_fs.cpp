// A pass-through FUSE file system that makes every request wait a fixed time before it is
// served, as a NAS does over SMB or NFS, so that bench/share.sh can measure on this machine
// what a round trip per directory listing, lookup and file open costs.
//
//   latency_fs [--latency-us N] [--timeout S] SOURCE MOUNTPOINT [FUSE options, e.g. -f]
//
// --latency-us  the wait of every request in microseconds (default 500)
// --timeout     how long the kernel may keep names and attributes, in seconds (default 0: every
//               path component is looked up again and every stat reaches this program)
//
// Requests are served by libfuse's multi-threaded loop (-o max_threads=N sets how many at
// once); each request sleeps in its own thread, so concurrent requests overlap their waits
// as they do on a server. What the kernel still keeps: names and attributes for --timeout,
// file pages only while a file stays open (kernel_cache and auto_cache are off, so each open
// drops them), nothing of directory listings (no readdirplus, no cached listings).

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <stddef.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Settings {
    unsigned latency_us = 500;
    double timeout_s = 0.0;
    const char* source = nullptr;
    bool help = false;
};

Settings settings;
int root_fd = -1;  // the source folder; every path is resolved relative to it

// Every request pays the round trip before it is served. The deadline is absolute so that
// a wake-up too early cannot shorten it; main() lowers the timer slack so that it is not
// much later either.
void round_trip() {
    if (settings.latency_us == 0) return;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const long long nanos = deadline.tv_nsec + static_cast<long long>(settings.latency_us) * 1000;
    deadline.tv_sec += static_cast<time_t>(nanos / 1000000000);
    deadline.tv_nsec = static_cast<long>(nanos % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

// FUSE paths start with "/"; the root itself is ".".
const char* rel(const char* path) {
    return path[1] == '\0' ? "." : path + 1;
}

int result(int rc) {
    return rc == -1 ? -errno : 0;
}

void* init(fuse_conn_info* conn, fuse_config* cfg) {
    cfg->use_ino = 1;
    cfg->nullpath_ok = 1;  // open files are served through their descriptor
    cfg->hard_remove = 1;  // unlink at once, no .fuse_hidden files
    cfg->entry_timeout = settings.timeout_s;
    cfg->attr_timeout = settings.timeout_s;
    cfg->negative_timeout = settings.timeout_s;
    cfg->kernel_cache = 0;
    cfg->auto_cache = 0;
    cfg->direct_io = 0;
    // Listings carry names and types only, so each stat is a request of its own.
    conn->want &= ~(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
    return nullptr;
}

int fs_getattr(const char* path, struct stat* st, fuse_file_info* fi) {
    round_trip();
    if (fi != nullptr) return result(fstat(static_cast<int>(fi->fh), st));
    return result(fstatat(root_fd, rel(path), st, AT_SYMLINK_NOFOLLOW));
}

int fs_access(const char* path, int mask) {
    round_trip();
    return result(faccessat(root_fd, rel(path), mask, 0));
}

int fs_readlink(const char* path, char* buf, size_t size) {
    round_trip();
    const ssize_t n = readlinkat(root_fd, rel(path), buf, size - 1);
    if (n == -1) return -errno;
    buf[n] = '\0';
    return 0;
}

// A listing being read: the stream, and an entry the kernel's buffer had no room for yet.
struct DirHandle {
    DIR* dir = nullptr;
    dirent* pending = nullptr;
    off_t offset = 0;
};

DirHandle* dir_handle(const fuse_file_info* fi) {
    return reinterpret_cast<DirHandle*>(fi->fh);  // NOLINT: fh is the handle's only carrier
}

int fs_opendir(const char* path, fuse_file_info* fi) {
    round_trip();
    const int fd = openat(root_fd, rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd == -1) return -errno;
    auto* handle = new DirHandle;
    handle->dir = fdopendir(fd);
    if (handle->dir == nullptr) {
        const int err = errno;
        close(fd);
        delete handle;
        return -err;
    }
    fi->fh = reinterpret_cast<uint64_t>(handle);  // NOLINT: see dir_handle
    return 0;
}

// Entries are given with their offsets, so libfuse asks again for each of the kernel's
// READDIR requests and each one pays the round trip, as a listing in pages does on a NAS.
int fs_readdir(const char*, void* buf, fuse_fill_dir_t filler, off_t offset, fuse_file_info* fi,
               fuse_readdir_flags) {
    round_trip();
    DirHandle* d = dir_handle(fi);
    if (offset != d->offset) {
        seekdir(d->dir, offset);
        d->pending = nullptr;
        d->offset = offset;
    }
    for (;;) {
        if (d->pending == nullptr) {
            errno = 0;
            d->pending = readdir(d->dir);
            if (d->pending == nullptr) return errno == 0 ? 0 : -errno;
        }
        struct stat st {};
        st.st_ino = d->pending->d_ino;
        st.st_mode = DTTOIF(d->pending->d_type);
        const off_t next = telldir(d->dir);
        if (filler(buf, d->pending->d_name, &st, next, static_cast<fuse_fill_dir_flags>(0)) != 0) {
            return 0;  // the kernel's buffer is full; this entry leads the next request
        }
        d->pending = nullptr;
        d->offset = next;
    }
}

int fs_releasedir(const char*, fuse_file_info* fi) {
    round_trip();
    DirHandle* d = dir_handle(fi);
    closedir(d->dir);
    delete d;
    return 0;
}

int fs_mkdir(const char* path, mode_t mode) {
    round_trip();
    return result(mkdirat(root_fd, rel(path), mode));
}

int fs_unlink(const char* path) {
    round_trip();
    return result(unlinkat(root_fd, rel(path), 0));
}

int fs_rmdir(const char* path) {
    round_trip();
    return result(unlinkat(root_fd, rel(path), AT_REMOVEDIR));
}

int fs_symlink(const char* target, const char* path) {
    round_trip();
    return result(symlinkat(target, root_fd, rel(path)));
}

// renameat2 honours RENAME_NOREPLACE and RENAME_EXCHANGE atomically, or refuses them with
// EINVAL when the source folder's file system cannot.
int fs_rename(const char* from, const char* to, unsigned int flags) {
    round_trip();
    return result(renameat2(root_fd, rel(from), root_fd, rel(to), flags));
}

int fs_chmod(const char* path, mode_t mode, fuse_file_info* fi) {
    round_trip();
    if (fi != nullptr) return result(fchmod(static_cast<int>(fi->fh), mode));
    return result(fchmodat(root_fd, rel(path), mode, 0));
}

int fs_chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    round_trip();
    if (fi != nullptr) return result(fchown(static_cast<int>(fi->fh), uid, gid));
    return result(fchownat(root_fd, rel(path), uid, gid, AT_SYMLINK_NOFOLLOW));
}

int fs_truncate(const char* path, off_t size, fuse_file_info* fi) {
    round_trip();
    if (fi != nullptr) return result(ftruncate(static_cast<int>(fi->fh), size));
    const int fd = openat(root_fd, rel(path), O_WRONLY | O_CLOEXEC);
    if (fd == -1) return -errno;
    const int rc = result(ftruncate(fd, size));
    close(fd);
    return rc;
}

int fs_utimens(const char* path, const timespec tv[2], fuse_file_info* fi) {
    round_trip();
    if (fi != nullptr) return result(futimens(static_cast<int>(fi->fh), tv));
    return result(utimensat(root_fd, rel(path), tv, AT_SYMLINK_NOFOLLOW));
}

int fs_create(const char* path, mode_t mode, fuse_file_info* fi) {
    round_trip();
    const int fd = openat(root_fd, rel(path), fi->flags | O_CLOEXEC, mode);
    if (fd == -1) return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fs_open(const char* path, fuse_file_info* fi) {
    round_trip();
    const int fd = openat(root_fd, rel(path), fi->flags | O_CLOEXEC);
    if (fd == -1) return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fs_read(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    round_trip();
    const ssize_t n = pread(static_cast<int>(fi->fh), buf, size, offset);
    return n == -1 ? -errno : static_cast<int>(n);
}

int fs_write(const char*, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    round_trip();
    const ssize_t n = pwrite(static_cast<int>(fi->fh), buf, size, offset);
    return n == -1 ? -errno : static_cast<int>(n);
}

int fs_statfs(const char*, struct statvfs* st) {
    round_trip();
    return result(fstatvfs(root_fd, st));
}

// close(2) waits for FLUSH, so a close costs a round trip as it does on a NAS; RELEASE
// follows without the caller waiting for it.
int fs_flush(const char*, fuse_file_info*) {
    round_trip();
    return 0;
}

int fs_release(const char*, fuse_file_info* fi) {
    round_trip();
    close(static_cast<int>(fi->fh));
    return 0;
}

int fs_fsync(const char*, int datasync, fuse_file_info* fi) {
    round_trip();
    const int fd = static_cast<int>(fi->fh);
    return result(datasync != 0 ? fdatasync(fd) : fsync(fd));
}

int fs_fsyncdir(const char*, int datasync, fuse_file_info* fi) {
    round_trip();
    const int fd = dirfd(dir_handle(fi)->dir);
    return result(datasync != 0 ? fdatasync(fd) : fsync(fd));
}

int fs_flock(const char*, fuse_file_info* fi, int op) {
    round_trip();
    return result(flock(static_cast<int>(fi->fh), op));
}

fuse_operations make_operations() {
    fuse_operations ops{};
    ops.init = init;
    ops.getattr = fs_getattr;
    ops.access = fs_access;
    ops.readlink = fs_readlink;
    ops.opendir = fs_opendir;
    ops.readdir = fs_readdir;
    ops.releasedir = fs_releasedir;
    ops.mkdir = fs_mkdir;
    ops.unlink = fs_unlink;
    ops.rmdir = fs_rmdir;
    ops.symlink = fs_symlink;
    ops.rename = fs_rename;
    ops.chmod = fs_chmod;
    ops.chown = fs_chown;
    ops.truncate = fs_truncate;
    ops.utimens = fs_utimens;
    ops.create = fs_create;
    ops.open = fs_open;
    ops.read = fs_read;
    ops.write = fs_write;
    ops.statfs = fs_statfs;
    ops.flush = fs_flush;
    ops.release = fs_release;
    ops.fsync = fs_fsync;
    ops.fsyncdir = fs_fsyncdir;
    ops.flock = fs_flock;
    return ops;
}

enum Key { kLatency, kTimeout, kHelp };

// The first argument that is no option is the source folder; the rest go to libfuse.
int parse_one(void*, const char* arg, int key, fuse_args*) {
    const char* value = std::strchr(arg, '=') != nullptr ? std::strchr(arg, '=') + 1 : "";
    char* end = nullptr;
    switch (key) {
        case kLatency: {
            const unsigned long us = std::strtoul(value, &end, 10);
            if (*value == '\0' || *end != '\0' || us > UINT_MAX) {
                std::fprintf(stderr, "latency_fs: bad --latency-us: %s\n", arg);
                return -1;
            }
            settings.latency_us = static_cast<unsigned>(us);
            return 0;
        }
        case kTimeout:
            settings.timeout_s = std::strtod(value, &end);
            if (*value == '\0' || *end != '\0' || settings.timeout_s < 0) {
                std::fprintf(stderr, "latency_fs: bad --timeout: %s\n", arg);
                return -1;
            }
            return 0;
        case kHelp:
            settings.help = true;
            std::printf(
                "usage: latency_fs [--latency-us N] [--timeout S] SOURCE MOUNTPOINT [options]\n"
                "  --latency-us N  wait of every request in microseconds (default 500)\n"
                "  --timeout S     kernel's name and attribute cache in seconds (default 0)\n\n");
            return 1;  // libfuse lists its own options too
        case FUSE_OPT_KEY_NONOPT:
            if (settings.source == nullptr) {
                settings.source = strdup(arg);  // the parser frees its own copy
                return 0;
            }
            return 1;
        default:
            return 1;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    // libfuse's parser would glue "--latency-us 500" into "--latency-us500": such pairs are
    // joined with "=" first.
    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    for (int i = 0; i < argc; ++i) {
        const bool takes_value =
            std::strcmp(argv[i], "--latency-us") == 0 || std::strcmp(argv[i], "--timeout") == 0;
        if (takes_value && i + 1 < argc) {
            const std::string joined = std::string(argv[i]) + "=" + argv[i + 1];
            fuse_opt_add_arg(&args, joined.c_str());
            ++i;
        } else {
            fuse_opt_add_arg(&args, argv[i]);
        }
    }
    const fuse_opt known[] = {FUSE_OPT_KEY("--latency-us=", kLatency),
                              FUSE_OPT_KEY("--timeout=", kTimeout), FUSE_OPT_KEY("-h", kHelp),
                              FUSE_OPT_KEY("--help", kHelp), FUSE_OPT_END};
    if (fuse_opt_parse(&args, nullptr, known, parse_one) == -1) return 2;
    if (!settings.help) {
        if (settings.source == nullptr) {
            std::fprintf(stderr, "latency_fs: no source folder (see --help)\n");
            return 2;
        }
        root_fd = open(settings.source, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root_fd == -1) {
            std::fprintf(stderr, "latency_fs: %s: %s\n", settings.source, std::strerror(errno));
            return 1;
        }
    }
    prctl(PR_SET_TIMERSLACK, 1UL);
    const fuse_operations ops = make_operations();
    const int rc = fuse_main(args.argc, args.argv, &ops, nullptr);
    fuse_opt_free_args(&args);
    return rc;
}
