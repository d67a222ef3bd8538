#include "app/stop_signals.hpp"

#include <atomic>

namespace quelvar::cli {
namespace {

// A lock-free atomic is the one shared object a signal handler may touch.
std::atomic<int> requests{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

extern "C" void count_stop_signal(int /*signal*/) {
    requests.fetch_add(1);
}

int stop_requests() {
    return requests.load();
}

}  // namespace quelvar::cli
