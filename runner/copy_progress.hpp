#pragma once
// How far a copy has got in bytes, told by the run's thread as files are done in plan order
// and by the copying threads from within large files.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace quelvar {

/// Adds up the bytes a copy has moved: every file done in plan order counts whole, every file
/// still being copied (or done out of order) with what it has moved so far, never more than
/// its size. Safe to use from several threads at once; what it reports never goes back.
class CopyProgress {
public:
    /// Told the bytes done and the bytes in all; called with the progress locked, so that
    /// reports leave in the order of their figures.
    using Report = std::function<void(std::uint64_t bytes_done, std::uint64_t bytes_total)>;

    /// The copy of files weighing `bytes` each, in plan order; `within_files` hears of the
    /// bytes moved within files, at most about once per thousandth of the whole.
    CopyProgress(std::vector<std::uint64_t> bytes, Report within_files);

    /// The bytes of all the files.
    std::uint64_t total() const noexcept { return total_; }

    /// Item `item` (from 0) is done, as are all before it: tells `report` the bytes done.
    void file_done(std::size_t item, const Report& report);

    /// Item `item` has moved `moved` bytes so far; reports the bytes done when enough has
    /// moved since the last report.
    void moved(std::size_t item, std::uint64_t moved);

private:
    std::uint64_t done_locked() const;

    const std::vector<std::uint64_t> bytes_;
    const std::uint64_t total_;
    const std::uint64_t step_;  // bytes between two reports from within files
    const Report within_files_;
    mutable std::mutex mutex_;
    std::size_t files_done_ = 0;                    // items done in plan order
    std::uint64_t files_done_bytes_ = 0;            // and their bytes
    std::map<std::size_t, std::uint64_t> partial_;  // items beyond them that have moved bytes
    std::uint64_t reported_ = 0;
};

}  // namespace quelvar
