#pragma once
// What the hash cache's tests share: clocks that date entries, and entries made up for files
// that need not exist (the cache reads no file; it keys what it is given).

#include <chrono>
#include <cstdint>
#include <string>

#include "core/clock.hpp"
#include "core/content/content_hash.hpp"
#include "core/platform/file_status.hpp"

namespace quelvar::testing {

inline constexpr std::int64_t SECONDS_PER_DAY = 86'400;

/// A clock at noon of `day` (days since the Unix epoch).
inline Clock clock_on_day(std::int64_t day) {
    Clock clock;
    clock.wall = [day] { return static_cast<std::time_t>(day * SECONDS_PER_DAY + 43'200); };
    return clock;
}

/// A clock a day ahead of now: files written by a test count as changed long enough ago for
/// their hashes to be kept.
inline Clock clock_a_day_ahead() {
    Clock clock;
    clock.wall = [] { return std::time(nullptr) + SECONDS_PER_DAY; };
    return clock;
}

/// The made-up status of file `id` on a made-up volume, changed in 2020.
inline platform::FileStatus made_up_status(std::uint64_t id) {
    platform::FileStatus status;
    status.size = 1000 + id;
    status.mtime_ns = 1'600'000'000'000'000'000 + static_cast<std::int64_t>(id);
    status.ctime_ns = status.mtime_ns + 7;
    status.device = 42;
    status.file_id = {0, id};
    status.identified = true;
    return status;
}

/// The made-up hash of file `id`.
inline ContentHash made_up_hash(std::uint64_t id) {
    return hash_bytes("content " + std::to_string(id));
}

}  // namespace quelvar::testing
