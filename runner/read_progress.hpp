#pragma once
// How far a phase that reads files (comparing their contents, checking copies) has got in
// bytes, told by the threads that read.

#include <cstdint>
#include <functional>
#include <mutex>

namespace quelvar {

/// Adds up the bytes read by several threads and reports them now and then: at most about once
/// per thousandth of the whole, never going back. Safe to use from several threads at once.
class ReadProgress {
public:
    /// Told the bytes done and the bytes in all; called with the progress locked, so that
    /// reports leave in the order of their figures.
    using Report = std::function<void(std::uint64_t bytes_done, std::uint64_t bytes_total)>;

    /// A phase that reads `total` bytes, reported to `report`.
    ReadProgress(std::uint64_t total, Report report);

    /// `bytes` more were read.
    void read(std::uint64_t bytes);

private:
    const std::uint64_t total_;
    const std::uint64_t step_;
    const Report report_;
    std::mutex mutex_;
    std::uint64_t done_ = 0;
    std::uint64_t reported_ = 0;
};

}  // namespace quelvar
