#pragma once
// A one-line progress display on standard error for interactive use.

#include <chrono>
#include <cstdint>
#include <string>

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

    /// Starts the bar of a phase that reads `files` files of `bytes` bytes in all, labelled
    /// `label` ("校验中", "检查中") where a copy says "拷贝中"; `show_bytes` moves it.
    void start_reading(const std::string& label, std::int64_t files, std::int64_t bytes);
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
    bool copying_ = false;
    std::string status_;
    std::string reading_;  // the label of a reading phase; empty while copying
    CopyMeter meter_;
    std::chrono::steady_clock::time_point copy_started_{};
    std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace quelvar::cli
