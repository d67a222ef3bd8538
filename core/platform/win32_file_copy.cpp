// Copying a file on Windows: the system's copy, which keeps the modification time and the
// attributes (the read-only bit among them), asking the checkpoint as the bytes go; or, for a
// copy whose bytes this process must see, a loop of reads and writes that keeps the same.

#include <windows.h>

#include <cstdint>
#include <exception>
#include <string>
#include <system_error>

#include "core/platform/block_buffer.hpp"
#include "core/platform/faults.hpp"
#include "core/platform/file_copy.hpp"
#include "core/platform/file_error.hpp"
#include "core/platform/win32_error.hpp"
#include "core/platform/win32_extended_path.hpp"
#include "core/platform/win32_handle.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {
namespace {

// Bytes copied between two questions to the checkpoint.
constexpr LONGLONG CHUNK = LONGLONG{32} << 20;

struct Progress {
    const Checkpoint& checkpoint;
    LONGLONG asked_at = 0;
    std::exception_ptr stop;  // what the checkpoint threw; it cannot cross the system's call
};

DWORD CALLBACK on_progress(LARGE_INTEGER /*total*/, LARGE_INTEGER transferred,
                           LARGE_INTEGER /*stream_size*/, LARGE_INTEGER /*stream_transferred*/,
                           DWORD /*stream*/, DWORD /*reason*/, HANDLE /*source*/,
                           HANDLE /*destination*/, LPVOID data) {
    auto& progress = *static_cast<Progress*>(data);
    if (!progress.checkpoint || transferred.QuadPart - progress.asked_at < CHUNK) {
        return PROGRESS_CONTINUE;
    }
    progress.asked_at = transferred.QuadPart;
    try {
        progress.checkpoint(static_cast<std::uint64_t>(transferred.QuadPart));
    } catch (...) {
        progress.stop = std::current_exception();
        return PROGRESS_CANCEL;  // the system removes the partial copy
    }
    return PROGRESS_CONTINUE;
}

// Bytes read and written at once by the loop.
constexpr DWORD BLOCK_SIZE = static_cast<DWORD>(BlockBuffer::SIZE);
// The attributes the system's copy carries over.
constexpr DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

[[noreturn]] void fail(FileOperation what, const fs::path& src, const fs::path& dst, DWORD code) {
    throw FileError(what, src, dst, error_of(code));
}

// Reads the open source to its end into the open destination, handing `take` each block.
void read_write_through(const Handle& in, const Handle& out, const fs::path& src,
                        const fs::path& dst, const Checkpoint& checkpoint, const BlockSink& take) {
    const BlockBuffer block;
    char* const buffer = block.data();
    std::uint64_t moved = 0;
    LONGLONG since_asked = 0;
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(in.get(), buffer, BLOCK_SIZE, &n, nullptr)) {
            fail(FileOperation::read_file, src, dst, ::GetLastError());
        }
        if (n == 0) return;
        take(buffer, n);
        for (DWORD written = 0; written < n;) {
            DWORD w = 0;
            if (!::WriteFile(out.get(), buffer + written, n - written, &w, nullptr)) {
                fail(FileOperation::write_file, src, dst, ::GetLastError());
            }
            written += w;
        }
        moved += n;
        since_asked += n;
        if (since_asked >= CHUNK) {
            since_asked = 0;
            if (checkpoint) checkpoint(moved);
        }
    }
}

}  // namespace

CopyKind copy_file_through(const fs::path& src, const fs::path& dst, const Checkpoint& checkpoint,
                           const BlockSink& take) {
    if (const int error = injected_error(Call::create_exclusive)) {
        throw FileError(FileOperation::create_file, src, dst, {error, std::generic_category()});
    }
    const std::wstring extended_to = extended_path(dst);
    const Handle in(::CreateFileW(extended_path(src).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in.is_open()) fail(FileOperation::open_file, src, dst, ::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(in.get(), &info)) {
        fail(FileOperation::read_file_status, src, dst, ::GetLastError());
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw FileError(FileOperation::not_regular_file, src, dst,
                        std::make_error_code(std::errc::is_a_directory));
    }
    Handle out(::CreateFileW(extended_to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.is_open()) fail(FileOperation::create_file, src, dst, ::GetLastError());
    try {
        read_write_through(in, out, src, dst, checkpoint, take);
        if (!::SetFileTime(out.get(), nullptr, &info.ftLastAccessTime, &info.ftLastWriteTime)) {
            fail(FileOperation::set_file_times, src, dst, ::GetLastError());
        }
        if (!out.close()) fail(FileOperation::write_file, src, dst, ::GetLastError());
        const DWORD kept = info.dwFileAttributes & KEPT_ATTRIBUTES;
        if (kept != 0 && !::SetFileAttributesW(extended_to.c_str(), kept)) {
            fail(FileOperation::set_permissions, src, dst, ::GetLastError());
        }
    } catch (...) {
        if (out.is_open()) out.close();
        ::DeleteFileW(extended_to.c_str());
        throw;
    }
    return CopyKind::written;
}

void copy_file(const fs::path& src, const fs::path& dst, bool replace,
               const Checkpoint& checkpoint) {
    // The caller asks before each file; within it, the checkpoint is due every CHUNK bytes.
    Progress progress{checkpoint, 0, nullptr};
    // std::filesystem::copy_file of MinGW's library takes any two files of one drive for the
    // same file (its inode numbers are all 0) and refuses; the system's own copy does not.
    const DWORD flags = replace ? 0 : COPY_FILE_FAIL_IF_EXISTS;
    // The system's copy creates a new destination itself: a test's failure of that creation
    // stands in for it, as it does for the separate creation on POSIX.
    if (!replace) {
        if (const int error = injected_error(Call::create_exclusive)) {
            throw FileError(FileOperation::create_file, src, dst, {error, std::generic_category()});
        }
    }
    if (::CopyFileExW(extended_path(src).c_str(), extended_path(dst).c_str(), on_progress,
                      &progress, nullptr, flags)) {
        return;
    }
    const DWORD code = ::GetLastError();
    if (progress.stop) std::rethrow_exception(progress.stop);
    throw FileError(FileOperation::copy_file, src, dst, error_of(code));
}

}  // namespace quelvar::platform
