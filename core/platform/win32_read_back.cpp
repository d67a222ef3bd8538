// Reading a copy back on Windows: its writes flushed to the disk, then read without the
// system's cache (FILE_FLAG_NO_BUFFERING), in blocks aligned as such reads need.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <system_error>

#include "core/platform/block_buffer.hpp"
#include "core/platform/file_error.hpp"
#include "core/platform/read_back.hpp"
#include "core/platform/read_back_blocks.hpp"
#include "core/platform/win32_error.hpp"
#include "core/platform/win32_extended_path.hpp"
#include "core/platform/win32_handle.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {
namespace {

// A multiple of every sector size, as unbuffered reads must be.
static_assert(BlockBuffer::SIZE % BlockBuffer::ALIGNMENT == 0);

[[noreturn]] void fail(FileOperation what, const fs::path& path, DWORD code) {
    throw FileError(what, path, error_of(code));
}

HANDLE open(const std::wstring& extended, DWORD access, DWORD flags) {
    return ::CreateFileW(extended.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, flags, nullptr);
}

}  // namespace

bool flush_file_system(const fs::path& /*folder*/) noexcept {
    // Flushing a volume needs rights a user rarely has; each copy is flushed on its own.
    return false;
}

void read_from_disk(const fs::path& path, const Checkpoint& checkpoint, const BlockSink& take,
                    bool /*flushed*/) {
    const std::wstring extended = extended_path(path);
    {
        // What the system still holds for the file goes to the disk first.
        Handle written(open(extended, GENERIC_READ | GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL));
        if (!written.is_open()) fail(FileOperation::open_file, path, ::GetLastError());
        if (!::FlushFileBuffers(written.get())) {
            fail(FileOperation::write_file, path, ::GetLastError());
        }
    }
    HANDLE unbuffered =
        open(extended, GENERIC_READ, FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN);
    if (unbuffered == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_INVALID_PARAMETER) {
        // A file system that cannot read unbuffered: read through the cache, just flushed.
        unbuffered = open(extended, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN);
    }
    const Handle file(unbuffered);
    if (!file.is_open()) fail(FileOperation::open_file, path, ::GetLastError());
    const BlockBuffer block;
    take_blocks_read_back(
        block.data(), BlockBuffer::SIZE,
        [&](char* block, std::size_t size) -> std::size_t {
            DWORD n = 0;
            if (!::ReadFile(file.get(), block, static_cast<DWORD>(size), &n, nullptr)) {
                fail(FileOperation::read_file, path, ::GetLastError());
            }
            return n;
        },
        checkpoint, take);
}

}  // namespace quelvar::platform
