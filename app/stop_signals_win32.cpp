#include <csignal>

#include "app/stop_signals.hpp"

namespace quelvar::cli {

void install_stop_signals() {
    std::signal(SIGINT, count_stop_signal);
    std::signal(SIGTERM, count_stop_signal);
}

void outlive_closed_output() {
    // Windows sends no signal when a pipe's reader goes away: a write just fails.
}

}  // namespace quelvar::cli
