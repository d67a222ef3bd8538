// Copying a file on Windows: the system's copy, which keeps the modification time and the
// attributes (the read-only bit among them), asking the checkpoint as the bytes go.

#include <windows.h>

#include <cstdint>
#include <exception>
#include <system_error>

#include "core/platform/faults.hpp"
#include "core/platform/file_copy.hpp"
#include "core/platform/file_error.hpp"
#include "core/platform/win32_error.hpp"
#include "core/platform/win32_extended_path.hpp"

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

}  // namespace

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
