#pragma once
// The time as a run reads it: one value that the runner hands to every step that asks.

#include <chrono>
#include <ctime>
#include <functional>

namespace quelvar {

/// The two times of a run: the local wall time that names its id and dates its record, and
/// a steady time that only moves forward, for how long it took. A default Clock reads the
/// system's clocks; a test sets either or both.
struct Clock {
    /// Seconds since the epoch, as the system's wall clock shows them.
    std::function<std::time_t()> wall = [] { return std::time(nullptr); };
    /// Seconds on a clock that only moves forward.
    std::function<double()> steady = [] {
        using Seconds = std::chrono::duration<double>;
        return std::chrono::duration_cast<Seconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
};

}  // namespace quelvar
