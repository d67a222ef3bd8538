#include "core/platform/block_buffer.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace quelvar::platform {
namespace {

struct AlignedDelete {
    void operator()(char* block) const noexcept {
        ::operator delete[](block, std::align_val_t{BlockBuffer::ALIGNMENT});
    }
};
using Block = std::unique_ptr<char[], AlignedDelete>;

// The idle buffers, in a few shards so that readers on many threads seldom wait for each
// other: a thread keeps to one shard, and mostly finds there the buffer it gave back last. As
// many buffers as were ever in use at once; freed when the program ends.
struct alignas(64) Shard {
    std::mutex mutex;
    std::vector<Block> idle;
};
constexpr unsigned SHARDS = 8;

Shard& own_shard() {
    static std::array<Shard, SHARDS> shards;
    static std::atomic<unsigned> next{0};
    // A plain number, which no destructor has to end with its thread.
    thread_local const unsigned index = next.fetch_add(1, std::memory_order_relaxed) % SHARDS;
    return shards[index];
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
