#include "app/stop_signals.hpp"

#include <atomic>
#include <csignal>

namespace quelvar::cli {
namespace {

// A lock-free atomic is the one shared object a signal handler may touch.
std::atomic<int> requests{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void count_request(int /*signal*/) {
    requests.fetch_add(1);
}

}  // namespace

void install_stop_signals() {
#ifdef _WIN32
    std::signal(SIGINT, count_request);
    std::signal(SIGTERM, count_request);
#else
    struct sigaction action {};
    action.sa_handler = count_request;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

int stop_requests() {
    return requests.load();
}

}  // namespace quelvar::cli
