/*
 * Passes events between threads through a deque guarded by one mutex, with a condition variable to
 * wake a waiting reader.
 */
#include "runner/event_queue.hpp"

#include <utility>

namespace quelvar {

void EventQueue::put(UiEvent event) {
    {
        const std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    arrived_.notify_one();
}

std::optional<UiEvent> EventQueue::try_take() {
    const std::lock_guard lock(mutex_);
    if (events_.empty()) return std::nullopt;
    UiEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}

std::optional<UiEvent> EventQueue::take_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before waiting as well, so an event already queued is taken at once,
    // and a spurious wake-up goes back to waiting.
    if (!arrived_.wait_for(lock, timeout, [this] { return !events_.empty(); })) {
        return std::nullopt;
    }
    UiEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}

}  // namespace quelvar
