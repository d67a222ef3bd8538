#pragma once
// The loop of reading a copy back, the same on every platform once the file is open as the
// platform reads from its disk: only the reading of one block differs.

#include <cstddef>
#include <cstdint>

#include "core/platform/faults.hpp"
#include "core/platform/file_copy.hpp"

namespace quelvar::platform {

/// Hands `take` every block that `read_block(buffer, size)` reads into `buffer` (0 at the
/// file's end; it throws FileError on failure), telling `checkpoint` the bytes read at least
/// once per 32 MiB. A test's injected read-back fault stands for a disk that kept other bytes
/// than it was given: the first byte comes back changed, or one byte more for an empty file.
template <class ReadBlock>
void take_blocks_read_back(char* buffer, std::size_t size, ReadBlock read_block,
                           const Checkpoint& checkpoint, const BlockSink& take) {
    constexpr std::uint64_t ASK_EVERY = std::uint64_t{32} << 20;
    const bool changed = injected_error(Call::read_back) != 0;
    std::uint64_t read_so_far = 0;
    std::uint64_t since_asked = 0;
    for (;;) {
        const std::size_t n = read_block(buffer, size);
        if (changed && read_so_far == 0) {
            if (n == 0) {
                const char extra = 0;
                take(&extra, 1);
                return;
            }
            buffer[0] = static_cast<char>(buffer[0] ^ 1);
        }
        if (n == 0) return;
        take(buffer, n);
        read_so_far += n;
        since_asked += n;
        if (since_asked >= ASK_EVERY) {
            since_asked = 0;
            if (checkpoint) checkpoint(read_so_far);
        }
    }
}

}  // namespace quelvar::platform
