#include "core/platform/block_buffer.hpp"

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

// The idle buffers; as many as were ever in use at once, freed when the program ends.
struct Pool {
    std::mutex mutex;
    std::vector<Block> idle;
};

Pool& pool() {
    static Pool buffers;
    return buffers;
}

}  // namespace

BlockBuffer::BlockBuffer() {
    Pool& buffers = pool();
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
    Pool& buffers = pool();
    const std::lock_guard lock(buffers.mutex);
    try {
        buffers.idle.push_back(std::move(block));
    } catch (...) {
        // No room to keep it: it goes.
    }
}

}  // namespace quelvar::platform
