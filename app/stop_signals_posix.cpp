#include <csignal>

#include "app/stop_signals.hpp"

namespace quelvar::cli {

void install_stop_signals() {
    // SA_RESTART: a read or write the signal interrupts goes on instead of failing.
    struct sigaction action {};
    action.sa_handler = count_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void outlive_closed_output() {
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace quelvar::cli
