#include "app/cli_session.hpp"

#include <chrono>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "app/stop_signals.hpp"
#include "integration/event_queue.hpp"
#include "integration/run_texts.hpp"
#include "integration/runner.hpp"

namespace quelvar::cli {
namespace {

constexpr auto POLL_INTERVAL = std::chrono::milliseconds(50);

// Writes log lines to standard output, keeping the bar on the terminal out of their way.
class LogPrinter {
public:
    explicit LogPrinter(ProgressBar& bar) : bar_(bar) {}

    void print(std::string_view message) {
        bar_.erase();
        std::cout << format_log_line(std::time(nullptr), message) << std::endl;
        last_ = message;
        bar_.redraw();
    }

    const std::string& last() const { return last_; }

private:
    ProgressBar& bar_;
    std::string last_;
};

std::int64_t integer_or(const UiEvent& event, std::string_view key, std::int64_t fallback) {
    const std::int64_t* value = event.get<std::int64_t>(key);
    return value != nullptr ? *value : fallback;
}

int exit_code_of(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::succeeded:
            return 0;
        case RunOutcome::cancelled:
            return EXIT_STOPPED;
        case RunOutcome::failed:
            break;
    }
    return EXIT_FAILED;
}

// The worker hands over "done" just before it returns; give it that moment so the process
// does not end with the thread still unwinding.
void let_worker_finish(const Runner& runner) {
    for (int i = 0; i < 200 && runner.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

int run_session(const Options& options, ProgressBar& bar) {
    // The sink owns the queue together with this function, so the worker never writes into
    // a queue that is gone.
    auto queue = std::make_shared<EventQueue>();
    Runner runner([queue](UiEvent event) { queue->put(std::move(event)); });
    LogPrinter log(bar);

    log.print(START_TEXT);
    bar.show_status(std::string(SCANNING_STATUS));
    runner.start(options);

    int stops_seen = 0;
    for (;;) {
        const int stops = stop_requests();
        if (stops != stops_seen) {
            stops_seen = stops;
            if (runner.is_running()) {
                log.print(STOPPING_TEXT);
                bar.show_status(std::string(STOPPING_STATUS));
                runner.cancel();
            }
        }
        const std::optional<UiEvent> event = queue->take_for(POLL_INTERVAL);
        if (!event) continue;

        if (event->kind == EventKind::LOG) {
            const std::string* text = event->get<std::string>("text");
            log.print(text != nullptr ? *text : std::string());
        } else if (event->kind == EventKind::PHASE) {
            const std::string* name = event->get<std::string>("name");
            if (name != nullptr && *name == "scan") bar.show_status(std::string(SCANNING_STATUS));
            if (name != nullptr && *name == "copy") bar.start_copy(integer_or(*event, "total", 0));
        } else if (event->kind == EventKind::PROGRESS) {
            bar.show_progress(integer_or(*event, "current", 0), integer_or(*event, "total", 1));
        } else if (event->kind == EventKind::DONE) {
            bar.finish();
            const DoneDisplay display = describe_done(*event);
            for (const std::string& line : display.log_lines) log.print(line);
            if (display.status != log.last()) log.print(display.status);
            if (display.outcome == RunOutcome::failed)
                std::cerr << "错误：" << display.error << '\n';
            let_worker_finish(runner);
            return exit_code_of(display.outcome);
        }
    }
}

}  // namespace quelvar::cli
