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

}  // namespace quelvar::cli
