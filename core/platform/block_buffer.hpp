#pragma once
// Buffers for reading files a block at a time: lent to one reader at a time and kept for the
// next, since a new megabyte for each of many small files would cost more than reading them.
// They are kept in one pool rather than one per thread: with MinGW, the destructors of
// thread-local objects were seen to hang a Windows program at its exit, or to corrupt its
// memory, once its threads had used them.

#include <cstddef>

namespace quelvar::platform {

/// One buffer of `SIZE` bytes, aligned to `ALIGNMENT`, taken from the pool for as long as the
/// object lives (a new one when the pool has none idle) and given back when it goes. Throws
/// std::bad_alloc.
class BlockBuffer {
public:
    static constexpr std::size_t SIZE = std::size_t{1} << 20;
    /// Reads that bypass the system's cache need their buffer aligned to the disk's sectors.
    static constexpr std::size_t ALIGNMENT = 4096;

    BlockBuffer();
    ~BlockBuffer();
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;

    char* data() const noexcept { return data_; }

private:
    char* data_;
};

}  // namespace quelvar::platform
