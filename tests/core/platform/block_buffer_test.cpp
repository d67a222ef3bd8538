// The buffers that file reads borrow: aligned for reads past the system's cache, one reader's
// at a time, and kept for the next reader.

#include "core/platform/block_buffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace quelvar::platform {
namespace {

bool aligned(const char* data) {
    return reinterpret_cast<std::uintptr_t>(data) % BlockBuffer::ALIGNMENT == 0;
}

TEST(BlockBuffer, BuffersInUseAreDistinctAndAlignedAndAGivenBackOneIsLentAgain) {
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
    const BlockBuffer again;
    EXPECT_EQ(again.data(), kept);

    // Borrowed and given back on other threads too, as the reading threads do.
    std::vector<std::thread> readers;
    std::vector<const char*> lent(8);
    for (std::size_t i = 0; i < lent.size(); ++i) {
        readers.emplace_back([&lent, i] {
            const BlockBuffer buffer;
            buffer.data()[0] = 'y';
            lent[i] = buffer.data();
        });
    }
    for (std::thread& reader : readers) reader.join();
    for (const char* data : lent) EXPECT_TRUE(aligned(data));
}

}  // namespace
}  // namespace quelvar::platform
