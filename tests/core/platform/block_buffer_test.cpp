// The buffers that file reads borrow: aligned for reads past the system's cache, one reader's
// at a time, and kept for the next reader on any thread.

#include "core/platform/block_buffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace quelvar::platform {
namespace {

bool aligned(const char* data) {
    return reinterpret_cast<std::uintptr_t>(data) % BlockBuffer::ALIGNMENT == 0;
}

TEST(BlockBuffer, BuffersInUseAreDistinctAlignedAndAGivenBackOneServesTheNextThread) {
    const char* kept = nullptr;
    {
        const BlockBuffer first;
        const BlockBuffer second;
        EXPECT_NE(first.data(), second.data());
        EXPECT_TRUE(aligned(first.data()));
        EXPECT_TRUE(aligned(second.data()));
        first.data()[BlockBuffer::SIZE - 1] = 'x';  // the whole size is there to write
        kept = first.data();                        // destroyed last, so given back last
    }
    // Both are idle now; the one given back last is lent first, to another thread too.
    const char* lent = nullptr;
    std::thread([&] {
        const BlockBuffer again;
        lent = again.data();
    }).join();
    EXPECT_EQ(lent, kept);
}

}  // namespace
}  // namespace quelvar::platform
