#include "app/cli_session.hpp"

#include <chrono>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/cli_failure_hints.hpp"
#include "app/stop_signals.hpp"
#include "core/paths.hpp"
#include "runner/event_queue.hpp"
#include "runner/run_display.hpp"
#include "runner/run_texts.hpp"
#include "runner/runner.hpp"
#include "runner/verify_texts.hpp"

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

// A check's exit status: 0 when every copy is intact, 1 when one is not, 2 when there was
// nothing to check.
int exit_code_of_check(std::string_view check) {
    if (check == CheckResult::INTACT) return 0;
    if (check == CheckResult::DAMAGED) return EXIT_FAILED;
    return EXIT_NOTHING_TO_CHECK;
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

// A run on the terminal: log lines on standard output, the bar on `bar`, a failure's
// message once more on standard error.
class TerminalDisplay final : public RunDisplay {
public:
    TerminalDisplay(const Options& options, ProgressBar& bar, LogPrinter& log)
        : options_(options), bar_(bar), log_(log) {}

    // From the stop to "done" the bar says the run is stopping: progress queued before the
    // stop took effect must not make it look as if the run went on.
    void stop_requested() {
        stopping_ = true;
        bar_.show_status(std::string(STOPPING_STATUS));
    }

    void show_log(std::string_view text) override { log_.print(text); }
    void show_scanning() override {
        if (!stopping_) bar_.show_status(std::string(SCANNING_STATUS));
    }
    void show_copying(std::int64_t total) override {
        if (!stopping_) bar_.start_copy(total);
    }
    void show_progress(std::int64_t current, std::int64_t total) override {
        if (stopping_) return;
        bar_.show_progress(current, total);
        // The copies still move into place and the manifest and record are written.
        if (current >= total) bar_.show_status(std::string(FINISHING_STATUS));
    }
    void show_bytes(std::int64_t done, std::int64_t total) override {
        if (!stopping_) bar_.show_bytes(done, total);
    }
    void show_reading_contents(std::int64_t /*files*/, std::int64_t bytes) override {
        if (!stopping_) bar_.start_reading(CONTENT_BAR_LABEL, bytes);
    }
    void show_content_bytes(std::int64_t done, std::int64_t total) override {
        if (stopping_) return;
        bar_.show_bytes(done, total);
        if (done >= total) {
            // The scan goes on after the last content, without a bar until the copy starts.
            bar_.finish();
            bar_.show_status(std::string(SCANNING_STATUS));
        }
    }
    void show_reading_back(std::int64_t /*files*/, std::int64_t bytes) override {
        if (!stopping_) bar_.start_reading(READ_BACK_BAR_LABEL, bytes);
    }
    void show_checking(std::int64_t /*files*/, std::int64_t bytes) override {
        if (!stopping_) bar_.start_reading(CHECK_BAR_LABEL, bytes);
    }
    void show_read_bytes(std::int64_t done, std::int64_t total) override {
        if (!stopping_) bar_.show_bytes(done, total);
    }
    void show_done(const DoneDisplay& done) override {
        bar_.finish();
        for (const std::string& line : done.log_lines) log_.print(line);
        if (done.status != log_.last()) log_.print(done.status);
        if (done.outcome == RunOutcome::failed) {
            std::cerr << "错误：" << done.error << '\n';
            for (const std::string& hint : failure_hints(options_, done.error)) {
                std::cerr << hint << '\n';
            }
        }
        exit_code_ = done.check.empty() || done.outcome != RunOutcome::succeeded
                         ? exit_code_of(done.outcome)
                         : exit_code_of_check(done.check);
    }

    /// The exit status once the run is done.
    std::optional<int> exit_code() const { return exit_code_; }

private:
    const Options& options_;
    ProgressBar& bar_;
    LogPrinter& log_;
    std::optional<int> exit_code_;
    bool stopping_ = false;
};

}  // namespace

int run_session(const Options& options, unsigned jobs, ProgressBar& bar,
                const std::string& explain_path, bool check) {
    // The sink owns the queue together with this function, so the worker never writes into
    // a queue that is gone.
    auto queue = std::make_shared<EventQueue>();
    Runner runner([queue](UiEvent event) { queue->put(std::move(event)); }, Clock{}, jobs);
    LogPrinter log(bar);
    TerminalDisplay display(options, bar, log);

    RunExtras extras;
    extras.check_output = check;
    if (check) {
        bar.show_status(std::string(CHECKING_STATUS));
    } else {
        log.print(START_TEXT);
        bar.show_status(std::string(SCANNING_STATUS));
    }
    // "~/…" as the folders take it: the shell leaves it alone after "--explain=".
    extras.review_path = explain_path.empty() ? "" : path_text(expand_home(explain_path));
    extras.review_only = !explain_path.empty() && options.dry_run;
    runner.start(options, std::move(extras));

    int stops_seen = 0;
    for (;;) {
        const int stops = stop_requests();
        if (stops != stops_seen) {
            const bool first = stops_seen == 0;  // later ones change nothing: it is stopping
            stops_seen = stops;
            if (first && runner.is_running()) {
                log.print(STOPPING_TEXT);
                display.stop_requested();
                runner.cancel();
            }
        }
        if (const std::optional<UiEvent> event = queue->take_for(POLL_INTERVAL)) {
            show_event(*event, display);
        }
        if (const std::optional<int> code = display.exit_code()) return *code;
    }
}

}  // namespace quelvar::cli
