#pragma once
// Pools that many threads take from and give back to at once are kept in shards, so that
// few threads queue for one lock: each thread always goes to the same shard.

#include <cstddef>
#include <functional>
#include <thread>

namespace quelvar::platform {

/// The shard, below `shards`, that the calling thread keeps to.
inline std::size_t thread_shard(std::size_t shards) noexcept {
    return std::hash<std::thread::id>{}(std::this_thread::get_id()) % shards;
}

}  // namespace quelvar::platform
