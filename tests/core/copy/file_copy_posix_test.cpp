/*
 * Runs the file copy on real files and checks content, times, permission bits, holes, error text
 * and what remains at the destination. The helpers build sources and measure results: write_sparse
 * places data between holes, status_of feeds the time and allocation checks, and same_content
 * compares large files piecewise. Tests that use a second file system mount a small one, and drop
 * those cases or skip where mounting fails. The last two tests inject errors with
 * platform::fail_nth to steer which copy method runs. A source's status has to be taken before the
 * copy, and times compared before the target is read.
 */
#include "core/copy/file_copy.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/platform/faults.hpp"
#include "core/platform/platform.hpp"
#include "core/platform/posix_stat_times.hpp"
#include "tests/support/platform_skip.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/support/tiny_file_system.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::read_file;
using testing::TempTree;

// The fixed seed gives the same bytes on every run, so a failure can be repeated; a shorter
// request yields a prefix of a longer one.
std::string random_bytes(std::size_t size) {
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

// Follows symbolic links, as stat does. A failed call is recorded as a test failure but does not
// stop the test: the caller then gets the zeroed struct.
struct stat status_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// A Unix domain socket bound at `path`: binding puts a socket entry into the folder.
class UnixSocket {
public:
    explicit UnixSocket(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string text = path.string();
        // ASSERT cannot be used in a constructor, so a path that is too long is only reported
        // here. The copy below is capped at one byte less than sun_path, and the zeroed address
        // keeps the terminator.
        EXPECT_LT(text.size(), sizeof(address.sun_path)) << text;
        std::memcpy(address.sun_path, text.c_str(),
                    std::min(text.size(), sizeof(address.sun_path) - 1));
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0)
            << std::strerror(errno);
    }
    // Closing the descriptor does not remove the entry that bind made in the folder.
    ~UnixSocket() { ::close(fd_); }
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;

private:
    int fd_;
};

constexpr std::int64_t MIB = std::int64_t{1} << 20;

struct Extent {
    std::int64_t offset;
    std::size_t size;
};

// A file of apparent size `size` that holds data only in `extents`: the rest are holes.
void write_sparse(const fs::path& path, std::int64_t size, const std::vector<Extent>& extents) {
    // O_TRUNC matters when a path is written a second time: data of an earlier layout would
    // otherwise remain where the new one wants holes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    // Setting the length first turns the whole file into one hole, including the tail after the
    // last extent. Only the ranges written below receive data, so an empty list leaves nothing but
    // the hole.
    EXPECT_EQ(::ftruncate(fd, size), 0);
    const std::string slice = random_bytes(1 << 20);  // repeated: quick to write, yet no zeros
    for (const Extent& extent : extents) {
        // Each write covers at most 1 MiB: an extent of 70'000 bytes takes one, an extent of 128
        // MiB takes 128, each starting at offset + done.
        for (std::size_t done = 0; done < extent.size;) {
            const std::size_t n = std::min(slice.size(), extent.size - done);
            const auto at = extent.offset + static_cast<std::int64_t>(done);
            EXPECT_EQ(::pwrite(fd, slice.data(), n, at), static_cast<ssize_t>(n));
            done += n;
        }
    }
    ::close(fd);
}

// Whole-file comparison in slices, for files too large to hold twice in memory.
bool same_content(const fs::path& a, const fs::path& b) {
    std::ifstream in_a(a, std::ios::binary);
    std::ifstream in_b(b, std::ios::binary);
    const std::size_t slice = 1 << 20;
    const auto buffer_a = std::make_unique<char[]>(slice);
    const auto buffer_b = std::make_unique<char[]>(slice);
    // A short last slice sets eof and ends the loop, but only after its bytes were compared. When
    // both sizes are an exact multiple of 1 MiB, one more round reads 0 bytes on each side.
    // Different lengths show up as different gcount values.
    while (in_a && in_b) {
        in_a.read(buffer_a.get(), slice);
        in_b.read(buffer_b.get(), slice);
        const auto n = static_cast<std::size_t>(in_a.gcount());
        if (in_b.gcount() != in_a.gcount() || std::memcmp(buffer_a.get(), buffer_b.get(), n) != 0)
            return false;
    }
    // A file that could not be opened never reaches eof, so two missing files do not pass as
    // equal.
    return in_a.eof() && in_b.eof();
}

// On Linux and macOS st_blocks counts units of 512 bytes, whatever st_blksize says. Holes take up
// no blocks, so a sparse file's result lies well below its apparent size.
std::int64_t allocated_bytes(const fs::path& path) {
    return static_cast<std::int64_t>(status_of(path).st_blocks) * 512;
}

// True when a copy into `folder` may be a clone of the whole file, which needs no stop checks.
bool clones_files(const fs::path& folder) {
    return platform::clones_within(folder);
}

// `source` is the status the source had before it was copied: reading it may move its access
// time, where the reader cannot ask otherwise (Linux's O_NOATIME).
void expect_same_times(const fs::path& copy, const struct stat& source) {
    const struct stat a = status_of(copy);
    const struct stat& b = source;
    using platform::access_time_of;
    using platform::modification_time_of;
    // Seconds and nanoseconds are compared separately, so a copy that keeps only whole seconds
    // fails: a source set to a fraction of 987654321 would come back with 0.
    EXPECT_EQ(modification_time_of(a).tv_sec, modification_time_of(b).tv_sec) << copy;
    EXPECT_EQ(modification_time_of(a).tv_nsec, modification_time_of(b).tv_nsec) << copy;
    EXPECT_EQ(access_time_of(a).tv_sec, access_time_of(b).tv_sec) << copy;
    EXPECT_EQ(access_time_of(a).tv_nsec, access_time_of(b).tv_nsec) << copy;
}

TEST(FileCopyTest, CopiesContentWithinAndAcrossFileSystems) {
    TempTree tree;
    const testing::TinyFileSystem other(tree.path("other"), "16m");
    const std::string content = random_bytes((5 << 20) + 123);  // several calls' worth, odd size
    tree.file("src.bin", content);
    tree.file("empty.bin");
    tree.set_mtime("src.bin", 1'600'000'000, 987654321);
    std::vector<fs::path> targets = {tree.path("same/copy.bin")};
    if (other.mounted())
        targets.push_back(tree.path("other/copy.bin"));  // kernels refuse the in-kernel copy here
    for (const fs::path& target : targets) {
        fs::create_directories(target.parent_path());
        // Taken afresh for each target, because the copy in the previous round read the source and
        // may have moved its access time.
        const struct stat before = status_of(tree.path("src.bin"));
        copy_file_with_metadata(tree.path("src.bin"), target);
        expect_same_times(target, before);  // before reading the copy moves its access time
        EXPECT_TRUE(read_file(target) == content) << target;
        // An empty source offers no bytes to move, yet the target must still be created: file_size
        // throws if it is missing.
        const fs::path empty_target = target.parent_path() / "empty.bin";
        copy_file_with_metadata(tree.path("empty.bin"), empty_target);
        EXPECT_EQ(fs::file_size(empty_target), 0u);
    }
}

TEST(FileCopyTest, ReplacesAnExistingFileWhole) {
    TempTree tree;
    tree.file("src", "short");
    // Writing "short" over the first 5 bytes without cutting off the rest would leave "shorth
    // longer old content", which the comparison below catches.
    tree.file("dst", "a much longer old content");
    ASSERT_EQ(::chmod(tree.path("dst").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(tree.path("src").c_str(), 0644), 0);
    copy_file_with_metadata(tree.path("src"), tree.path("dst"));
    EXPECT_EQ(read_file(tree.path("dst")), "short");
    // The mask drops the file type bits from st_mode. The target began as 0600, so a copy that
    // keeps the mode of the file it replaces fails here.
    EXPECT_EQ(status_of(tree.path("dst")).st_mode & 07777, 0644u);
}

TEST(FileCopyTest, RefusesWhatIsNoRegularFileOrTheSourceItself) {
    TempTree tree;
    tree.file("src", "precious");
    tree.dir("folder");
    ASSERT_EQ(::mkfifo(tree.path("pipe").c_str(), 0600), 0);  // must not hang the copy
    // A hard link has another path but the same inode, so comparing paths does not reveal that
    // source and target are one file. Truncating the target would then empty the source too.
    ASSERT_EQ(::link(tree.path("src").c_str(), tree.path("hard").c_str()), 0);
    const UnixSocket socket(tree.path("socket"));  // cannot even be opened
    tree.symlink("/dev/null", "device");           // followed, as links to files are
    // The window words each failure by the operation it names; a source that is no regular
    // file has its own.
    constexpr const char* NOT_REGULAR = "not a regular file";
    struct Case {
        const char* label;
        const char* from;
        const char* to;
        const char* operation;
        // True where `to` already named the source before the call; in the other cases "copy" must
        // not have come into being.
        bool leaves_target;
    };
    const Case cases[] = {
        {"folder", "folder", "copy", NOT_REGULAR, false},
        {"named pipe", "pipe", "copy", NOT_REGULAR, false},
        {"socket", "socket", "copy", NOT_REGULAR, false},
        {"device", "device", "copy", NOT_REGULAR, false},
        {"missing", "nothing", "copy", "cannot open file", false},
        {"onto itself", "src", "src", "cannot copy a file onto itself", true},
        {"onto a hard link of itself", "src", "hard", "cannot copy a file onto itself", true},
    };
    for (const Case& c : cases) {
        try {
            copy_file_with_metadata(tree.path(c.from), tree.path(c.to));
            ADD_FAILURE() << c.label << ": no error";
        } catch (const fs::filesystem_error& e) {
            EXPECT_EQ(e.path1(), tree.path(c.from)) << c.label;
            EXPECT_EQ(e.path2(), tree.path(c.to)) << c.label;
            // Only the start is compared, because the paths and the system's error text follow the
            // operation.
            EXPECT_TRUE(std::string_view(e.what()).starts_with(std::string("filesystem error: ") +
                                                               c.operation + ": "))
                << c.label << ": " << e.what();
        }
        EXPECT_EQ(fs::exists(tree.path(c.to)), c.leaves_target) << c.label;
        EXPECT_EQ(read_file(tree.path("src")), "precious") << c.label;
    }
}

TEST(FileCopyTest, FailedCopyLeavesNoPartialFile) {
    TempTree tree;
    const testing::TinyFileSystem disk(tree.path("disk"), "1m");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    // The source is 2 MiB and the disk holds 1 MiB, so the copy has to run out of space.
    tree.file("big", random_bytes(2 << 20));
    try {
        copy_file_with_metadata(tree.path("big"), tree.path("disk/big"));
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& e) {
        // Comparing with an errc goes through the error condition, so the check does not depend on
        // the exact category of the code.
        EXPECT_EQ(e.code(), std::errc::no_space_on_device);
    }
    EXPECT_FALSE(fs::exists(tree.path("disk/big")));
}

TEST(FileCopyTest, SparseSourceKeepsItsHoles) {
    TempTree tree;
    // Far smaller than the sources' apparent sizes: a copy that writes the holes fills it.
    const testing::TinyFileSystem other(tree.path("other"), "16m");
    struct Case {
        const char* label;
        std::vector<Extent> extents;
    };
    const std::int64_t size = 256 * MIB;
    // The first case holds 65'536 + 70'000 bytes of data in 256 MiB, and its second extent starts
    // 123 bytes past a MiB mark, so not on a block boundary. In the second case the data starts at
    // 268'435'456 - 100'000 = 268'335'456 and ends with the file.
    const Case cases[] = {
        {"two extents and a trailing hole", {{MIB, 64 * 1024}, {100 * MIB + 123, 70'000}}},
        {"a leading hole, data up to the end", {{size - 100'000, 100'000}}},
        {"nothing but a hole", {}},
    };
    std::vector<fs::path> folders = {tree.dir("same")};
    if (other.mounted()) folders.push_back(tree.path("other"));
    for (const Case& c : cases) {
        const fs::path source = tree.path("sparse.bin");
        write_sparse(source, size, c.extents);
        tree.set_mtime("sparse.bin", 1'600'000'000, 123456789);
        // Where the source itself occupies its full size there are no holes to keep, and the
        // allocation check below would say nothing about the copy.
        if (allocated_bytes(source) >= size) GTEST_SKIP() << "this file system keeps no holes";
        for (const fs::path& folder : folders) {
            const fs::path target = folder / "copy.bin";
            const struct stat before = status_of(source);
            copy_file_with_metadata(source, target);
            expect_same_times(target, before);
            EXPECT_EQ(fs::file_size(target), static_cast<std::uintmax_t>(size)) << c.label;
            // At most 135'536 bytes are data; the limit of 4 MiB leaves room for rounding to
            // blocks but is far below the 256 MiB that written-out holes would take.
            EXPECT_LT(allocated_bytes(target), 4 * MIB) << c.label << " in " << folder;
            // Holes read back as zeros, so this also finds data that landed at a wrong offset.
            EXPECT_TRUE(same_content(target, source)) << c.label << " in " << folder;
            fs::remove(target);
        }
    }
}

TEST(FileCopyTest, StopIsNoticedWithinOneLargeFile) {
    TempTree tree;
    const testing::TinyFileSystem other(tree.path("other"), "256m");
    const std::int64_t data = 128 * MIB;
    const std::int64_t leading_hole = 256 * MIB;
    write_sparse(tree.path("dense.bin"), data, {{0, static_cast<std::size_t>(data)}});
    write_sparse(tree.path("sparse.bin"), 1024 * MIB,
                 {{leading_hole, static_cast<std::size_t>(data)}});
    struct Case {
        const char* label;
        const char* source;
        std::int64_t data_from;  // where the source's data begins
        const char* folder;
    };
    std::vector<Case> cases = {
        {"in-kernel copy", "dense.bin", 0, "same"},
        {"copy of the data segments", "sparse.bin", leading_hole, "same"},
    };
    if (other.mounted()) {  // kernels refuse the in-kernel range copy across these
        cases.push_back({"sent across file systems", "dense.bin", 0, "other"});
        cases.push_back({"data segments across file systems", "sparse.bin", leading_hole, "other"});
    }
    for (const Case& c : cases) {
        const fs::path folder = tree.dir(c.folder);
        if (clones_files(folder)) continue;  // a whole-file clone is instant
        const fs::path target = folder / "copy.bin";
        std::vector<std::int64_t> reached;  // how far the copy had written at each ask
        // The first ask lets the copy go on and the second stops it, which gives one distance from
        // the start and one between asks. The size is read with the throwing overload, so the
        // target must exist by the first ask. Subtracting data_from leaves out the leading hole: a
        // target grown to 300 MiB counts as 44 MiB of data.
        const StopPredicate stop = [&] {
            reached.push_back(static_cast<std::int64_t>(fs::file_size(target)) - c.data_from);
            return reached.size() > 1;
        };
        EXPECT_THROW(copy_file_to_new(tree.path(c.source), target, stop), CancelledError)
            << c.label;
        EXPECT_FALSE(fs::exists(target)) << c.label;
        // Exactly two asks: the copy must not ask again once told to stop. The checks below also
        // rely on both entries being there.
        ASSERT_EQ(reached.size(), 2u) << c.label;
        // If the target were set to its full length up front, the sparse case would record 1024 -
        // 256 = 768 MiB here and fail.
        EXPECT_LE(reached[0], 64 * MIB) << c.label;
        EXPECT_LE(reached[1] - reached[0], 64 * MIB) << c.label;
        EXPECT_LT(reached[1], data) << c.label;  // the stop came before the end of the data
    }
}

TEST(FileCopyTest, EachRefusedCopyMethodFallsBackToTheNext) {
    // File systems refuse the in-kernel methods one by one; whichever method is left copies
    // the whole content with the times and permission bits.
    SKIP_WITHOUT_LINUX_CALLS("the methods refused are Linux's clone, copy_file_range and sendfile");
    using platform::Call;
    TempTree tree;
    const std::string content = random_bytes((3 << 20) + 77);  // odd size, several buffers
    tree.file("dense.bin", content);
    write_sparse(tree.path("sparse.bin"), 64 * MIB, {{MIB, 100'000}, {40 * MIB + 5, 70'000}});
    for (const char* name : {"dense.bin", "sparse.bin"}) {
        ASSERT_EQ(::chmod(tree.path(name).c_str(), 0640), 0);
        tree.set_mtime(name, 1'600'000'000, 555'555'555);
    }
    struct Refusal {
        Call call;
        int error;
    };
    struct Case {
        const char* label;
        const char* source;
        std::vector<Refusal> refused;  // each the first call of its method
    };
    // The refusals add up from case to case, so each dense case pushes the copy one method further
    // down. The sparse source has data segments to copy one by one, and its case refuses only the
    // clone and the range copy.
    const Case cases[] = {
        {"no clone: copied in the kernel", "dense.bin", {{Call::clone, EOPNOTSUPP}}},
        {"nor in the kernel: sent",
         "dense.bin",
         {{Call::clone, EOPNOTSUPP}, {Call::copy_range, EXDEV}}},
        {"nor sent: read and written",
         "dense.bin",
         {{Call::clone, EOPNOTSUPP}, {Call::copy_range, EXDEV}, {Call::send_file, EINVAL}}},
        {"holes, no range copy: data segments read and written",
         "sparse.bin",
         {{Call::clone, EXDEV}, {Call::copy_range, ENOSYS}}},
    };
    for (const Case& c : cases) {
        // Built before the refusals are set and ended with the round, so each case states its own
        // set in full.
        const platform::FaultScope faults;
        for (const Refusal& refusal : c.refused) platform::fail_nth(refusal.call, 1, refusal.error);
        const fs::path target = tree.path("copy.bin");
        const struct stat before = status_of(tree.path(c.source));
        copy_file_to_new(tree.path(c.source), target);
        // Right content alone would not prove the fallback: a copy that went straight to reading
        // and writing would pass as well. Each refused method must really have been called.
        for (const Refusal& refusal : c.refused) {
            EXPECT_TRUE(platform::fault_happened(refusal.call))
                << c.label << ": method " << static_cast<int>(refusal.call) << " never tried";
        }
        expect_same_times(target, before);
        EXPECT_EQ(status_of(target).st_mode & 07777, 0640u) << c.label;
        EXPECT_EQ(fs::file_size(target), fs::file_size(tree.path(c.source))) << c.label;
        EXPECT_TRUE(same_content(target, tree.path(c.source))) << c.label;
        // The next case copies to the same name through copy_file_to_new, so the target has to be
        // gone by then.
        fs::remove(target);
    }
}

TEST(FileCopyTest, AFailureThatIsNoRefusalFailsTheCopyAndLeavesNoFile) {
    // An I/O error from an in-kernel method must not pass for a refusal: a second method
    // would copy over a device that just failed.
    using platform::Call;
    TempTree tree;
    tree.file("src.bin", random_bytes(100'000));
    write_sparse(tree.path("sparse.bin"), 8 * MIB, {{MIB, 100'000}});
    struct Case {
        const char* label;
        const char* source;
        Call call;
        int error;
        const char* what;  // the start of the failure's text
        bool linux_only;
    };
    // The in-kernel copy (copy_file_range) is Linux's own.
    const Case cases[] = {
        {"in-kernel copy", "src.bin", Call::copy_range, EIO, "cannot copy file", true},
        {"data segment copy", "sparse.bin", Call::copy_range, EIO, "cannot copy file", true},
        {"destination", "src.bin", Call::create_exclusive, EACCES, "cannot create file", false},
    };
    for (const Case& c : cases) {
        // Leaves out single cases instead of skipping the test, so the destination case still runs
        // on other systems.
        if (c.linux_only && !testing::LINUX_CALLS) continue;
        const platform::FaultScope faults;
        // The clone is refused in every case; if it succeeded, the range copy that is meant to
        // fail might not be called at all.
        platform::fail_nth(Call::clone, 1, EOPNOTSUPP);
        platform::fail_nth(c.call, 1, c.error);
        const fs::path target = tree.path("copy.bin");
        try {
            copy_file_to_new(tree.path(c.source), target);
            ADD_FAILURE() << c.label << ": no error";
        } catch (const fs::filesystem_error& e) {
            // Two error_code values are equal only if their categories match too, so the exception
            // has to carry the generic category, not just the same number.
            EXPECT_EQ(e.code(), std::error_code(c.error, std::generic_category())) << c.label;
            EXPECT_TRUE(
                std::string_view(e.what()).starts_with(std::string("filesystem error: ") + c.what))
                << c.label << ": " << e.what();
            // Both paths are expected whichever side failed: even when the destination cannot be
            // created, path1 is the source.
            EXPECT_EQ(e.path1(), tree.path(c.source)) << c.label;
            EXPECT_EQ(e.path2(), target) << c.label;
        }
        EXPECT_FALSE(fs::exists(target)) << c.label;
    }
}

}  // namespace
}  // namespace quelvar
