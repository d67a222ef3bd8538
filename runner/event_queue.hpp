#pragma once
// The unbounded first-in-first-out queue between the worker and the thread that shows a run.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "runner/ui_event.hpp"

namespace quelvar {

/// An unbounded thread-safe queue of events: any thread puts, one reader takes.
class EventQueue {
public:
    /// Appends `event`; never waits for the reader.
    void put(UiEvent event);

    /// The oldest event, or nothing when the queue is empty; never waits.
    std::optional<UiEvent> try_take();

    /// The oldest event, waiting up to `timeout` for one to arrive; nothing on time-out.
    std::optional<UiEvent> take_for(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<UiEvent> events_;
};

}  // namespace quelvar
