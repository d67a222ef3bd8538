#include <csignal>

#include "app/stop_signals.hpp"

namespace quelvar::cli {
namespace {

extern "C" void count_request(int /*signal*/) {
    count_stop_request();
}

}  // namespace

void install_stop_signals() {
    std::signal(SIGINT, count_request);
    std::signal(SIGTERM, count_request);
}

void outlive_closed_output() {
    // Windows sends no signal when a pipe's reader goes away: a write just fails.
}

}  // namespace quelvar::cli
