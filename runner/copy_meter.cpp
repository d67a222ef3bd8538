/*
 * Turns file and byte counts into one done fraction, going by files alone until count_bytes gets a
 * positive total.
 */
#include "runner/copy_meter.hpp"

#include <algorithm>

namespace quelvar {

// Clears every count first, or count_bytes would keep an earlier copy's larger bytes_done_.
void CopyMeter::start(std::int64_t files) {
    *this = CopyMeter();
    files_total_ = std::max<std::int64_t>(files, 0);
}

void CopyMeter::count_files(std::int64_t done, std::int64_t total) {
    // Floored at 0 before the next line, since std::clamp needs an upper bound no lower than 0.
    files_total_ = std::max<std::int64_t>(total, 0);
    files_done_ = std::clamp<std::int64_t>(done, 0, files_total_);
}

void CopyMeter::count_bytes(std::int64_t done, std::int64_t total) {
    if (total <= 0) return;
    bytes_total_ = total;
    // A copy's bytes only grow: a smaller figure than one shown already changes nothing.
    bytes_done_ = std::max(bytes_done_, std::clamp<std::int64_t>(done, 0, total));
}

double CopyMeter::share() const {
    if (files_total_ <= 0) return 0.0;
    const auto files_done = static_cast<double>(files_done_);
    const auto files_total = static_cast<double>(files_total_);
    if (!knows_bytes()) return files_done / files_total;
    const auto cost = static_cast<double>(FILE_COST_BYTES);
    // Two files totalling 1 MiB weigh 2 MiB; one done with 512 KiB moved gives 0.5.
    const double whole = files_total * cost + static_cast<double>(bytes_total_);
    return std::clamp((files_done * cost + static_cast<double>(bytes_done_)) / whole, 0.0, 1.0);
}

}  // namespace quelvar
