#pragma once
// A one-line progress display on standard error for interactive use.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "runner/copy_meter.hpp"

namespace quelvar::cli {

/// Shows the run's status, and while copying a bar with counts, rate and remaining time, on
/// one line of standard error that is redrawn in place. Once the bytes of the copy are known,
/// the bar and the remaining time weigh each file by them, and the rate is in bytes.
/// Disabled, it prints nothing.
class ProgressBar {
public:
    /// Draws only when `enabled` (standard error is a terminal).
    explicit ProgressBar(bool enabled);

    /// Shows a status text without a bar ("扫描中...", "停止中...").
    void show_status(const std::string& status);

    /// Starts the bar of a copy of `total` files at 0.
    void start_copy(std::int64_t total);
    /// Starts the bar of a phase that reads `bytes` bytes in all, several files at once,
    /// labelled `label` ("比较内容中", "校验中", "检查中") where a copy says "拷贝中";
    /// `show_bytes` moves it, and it shows bytes rather than files.
    void start_reading(std::string_view label, std::int64_t bytes);
    /// Moves the bar to `current` of `total`; redrawn at most ten times a second.
    void show_progress(std::int64_t current, std::int64_t total);

    /// Moves the bar to `done` of `total` bytes; redrawn at most ten times a second.
    void show_bytes(std::int64_t done, std::int64_t total);

    /// Erases the line so that other output can be written; `redraw` puts it back.
    void erase();

    /// Draws the line again after `erase`.
    void redraw();

    /// Erases the line for good.
    void finish();

private:
    std::string line() const;
    void draw();

    bool enabled_;
    bool visible_ = false;
    // What the bar measures: nothing (a status alone), a copy, or files being read.
    enum class Measured { nothing, copy, reading };
    Measured measured_ = Measured::nothing;
    std::string label_;
    std::string status_;
    CopyMeter meter_;
    std::chrono::steady_clock::time_point started_{};
    std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace quelvar::cli
