#include "runner/copy_progress.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

namespace quelvar {
namespace {

// Reports from within files: at most about this many in a whole copy, so that a copy of huge
// files still moves the bar smoothly while the events stay few.
constexpr std::uint64_t REPORTS_WITHIN_FILES = 1000;

}  // namespace

CopyProgress::CopyProgress(std::vector<std::uint64_t> bytes, Report within_files)
    : bytes_(std::move(bytes)),
      total_(std::accumulate(bytes_.begin(), bytes_.end(), std::uint64_t{0})),
      step_(std::max<std::uint64_t>(total_ / REPORTS_WITHIN_FILES, 1)),
      within_files_(std::move(within_files)) {}

std::uint64_t CopyProgress::done_locked() const {
    std::uint64_t done = files_done_bytes_;
    for (const auto& [item, moved] : partial_) done += moved;
    return done;
}

void CopyProgress::file_done(std::size_t item, const Report& report) {
    const std::lock_guard lock(mutex_);
    partial_.erase(item);
    if (item < bytes_.size()) files_done_bytes_ += bytes_[item];
    files_done_ = item + 1;
    reported_ = done_locked();
    if (report) report(reported_, total_);
}

void CopyProgress::moved(std::size_t item, std::uint64_t moved) {
    if (item >= bytes_.size()) return;
    const std::lock_guard lock(mutex_);
    if (item < files_done_) return;  // counted whole already
    // A file that grew since its size was read counts no more than that size.
    std::uint64_t& partial = partial_[item];
    partial = std::max(partial, std::min(moved, bytes_[item]));
    const std::uint64_t done = done_locked();
    if (done < reported_ + step_) return;
    reported_ = done;
    if (within_files_) within_files_(done, total_);
}

}  // namespace quelvar
