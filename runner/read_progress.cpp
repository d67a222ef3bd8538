/*
 * Sums the bytes read under a lock and reports them in steps.
 */
#include "runner/read_progress.hpp"

#include <algorithm>
#include <utility>

namespace quelvar {

ReadProgress::ReadProgress(std::uint64_t total, Report report)
    : total_(total), step_(std::max<std::uint64_t>(total / 1000, 1)), report_(std::move(report)) {}

void ReadProgress::read(std::uint64_t bytes) {
    const std::lock_guard lock(mutex_);
    done_ = std::min(total_, done_ + bytes);
    // Reaching the total is reported even within a step: with total 2500 the step is 2, yet going
    // from 2499 to 2500 is told.
    if (done_ - reported_ < step_ && done_ != total_) return;
    if (done_ == reported_) return;
    reported_ = done_;
    if (report_) report_(done_, total_);
}

}  // namespace quelvar
