#include "app/progress_bar.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "app/terminal.hpp"
#include "core/text.hpp"
#include "runner/run_texts.hpp"

namespace quelvar::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
// Columns taken by everything on the line except the bar itself, CJK characters counted
// twice, with room for large counts.
constexpr int TEXT_COLUMNS = 56;

}  // namespace

ProgressBar::ProgressBar(bool enabled) : enabled_(enabled) {}

void ProgressBar::show_status(const std::string& status) {
    status_ = status;
    draw();
}

void ProgressBar::start_copy(std::int64_t total) {
    measured_ = Measured::copy;
    label_ = COPY_BAR_LABEL;
    status_.clear();
    meter_.start(total);
    started_ = Clock::now();
    draw();
}

void ProgressBar::start_reading(std::string_view label, std::int64_t bytes) {
    measured_ = Measured::reading;
    label_ = label;
    status_.clear();
    // No file counts: files are read several at once, the bar goes by bytes alone.
    meter_.start(0);
    meter_.count_bytes(0, bytes);
    started_ = Clock::now();
    draw();
}

void ProgressBar::show_progress(std::int64_t current, std::int64_t total) {
    meter_.count_files(current, total);
    if (current == 1 || current >= total || Clock::now() - last_draw_ >= REDRAW_INTERVAL) draw();
}

void ProgressBar::show_bytes(std::int64_t done, std::int64_t total) {
    meter_.count_bytes(done, total);
    if (Clock::now() - last_draw_ >= REDRAW_INTERVAL) draw();
}

void ProgressBar::erase() {
    if (!visible_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    visible_ = false;
}

void ProgressBar::redraw() {
    if (!status_.empty() || measured_ != Measured::nothing) draw();
}

void ProgressBar::finish() {
    erase();
    measured_ = Measured::nothing;
    status_.clear();
}

std::string ProgressBar::line() const {
    if (measured_ == Measured::nothing) return status_;
    const int width = std::clamp(terminal_columns() - TEXT_COLUMNS, 10, 30);
    // A large file takes as long as many small ones: the bar and the time left weigh files
    // by their bytes once these are known.
    const double share = meter_.share();
    const auto filled =
        static_cast<int>(std::clamp(share * width, 0.0, static_cast<double>(width)));
    std::string text = label_ + " [" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(width - filled), '-') + "] ";
    if (measured_ == Measured::copy) {
        text += std::to_string(meter_.files_done()) + "/" + std::to_string(meter_.files_total());
    } else {
        text += format_size(static_cast<std::uint64_t>(meter_.bytes_done())) + "/" +
                format_size(static_cast<std::uint64_t>(meter_.bytes_total()));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    text += "  " + copy_pace_text(meter_, seconds);
    if (!status_.empty()) text += "  " + status_;
    return text;
}

void ProgressBar::draw() {
    if (!enabled_) return;
    const std::string text = line();
    std::fputs("\r\033[K", stderr);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    visible_ = !text.empty();
    last_draw_ = Clock::now();
}

}  // namespace quelvar::cli
