#include "core/platform/block_buffer.hpp"

#include <array>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "core/platform/thread_shard.hpp"

namespace quelvar::platform {
namespace {

struct AlignedDelete {
    void operator()(char* block) const noexcept {
        ::operator delete[](block, std::align_val_t{BlockBuffer::ALIGNMENT});
    }
};
using Block = std::unique_ptr<char[], AlignedDelete>;

// The idle buffers, in shards (`thread_shard`): a thread mostly finds in its own the buffer
// it gave back last. As many buffers as were ever in use at once; freed when the program ends.
struct alignas(64) Shard {
    std::mutex mutex;
    std::vector<Block> idle;
};
constexpr unsigned SHARDS = 8;

Shard& own_shard() {
    static std::array<Shard, SHARDS> shards;
    return shards[thread_shard(SHARDS)];
}

}  // namespace

BlockBuffer::BlockBuffer() {
    Shard& buffers = own_shard();
    {
        const std::lock_guard lock(buffers.mutex);
        if (!buffers.idle.empty()) {
            data_ = buffers.idle.back().release();
            buffers.idle.pop_back();
            return;
        }
    }
    data_ = static_cast<char*>(::operator new[](SIZE, std::align_val_t{ALIGNMENT}));
}

BlockBuffer::~BlockBuffer() {
    Block block(data_);
    Shard& buffers = own_shard();
    const std::lock_guard lock(buffers.mutex);
    try {
        buffers.idle.push_back(std::move(block));
    } catch (...) {
        // No room to keep it: it goes.
    }
}

}  // namespace quelvar::platform
