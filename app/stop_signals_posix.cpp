#include <csignal>

#include "app/stop_signals.hpp"

namespace quelvar::cli {
namespace {

extern "C" void count_request(int /*signal*/) {
    count_stop_request();
}

}  // namespace

void install_stop_signals() {
    // SA_RESTART: a read or write the signal interrupts goes on instead of failing.
    struct sigaction action {};
    action.sa_handler = count_request;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void outlive_closed_output() {
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace quelvar::cli
