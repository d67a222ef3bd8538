#pragma once
// How far a copy has got, as a display sees it from the run's events; the window and the
// command line measure it alike.

#include <cstdint>

namespace quelvar {

/// What copying one file costs besides its content (creating it, its times, its sync, moving
/// it into place), in the bytes the copy would move meanwhile: about half a millisecond at a
/// local disk's pace. Without it a copy of many small files would seem to stand still, and
/// the time left would be wildly overstated.
inline constexpr std::int64_t FILE_COST_BYTES = std::int64_t{512} << 10;

/// The files done in plan order and the bytes moved so far, as the events of one copy tell
/// them, and how much of the whole copy that is.
class CopyMeter {
public:
    /// A copy of `files` files begins; its bytes are not known yet.
    void start(std::int64_t files);

    /// `done` of `total` files are copied.
    void count_files(std::int64_t done, std::int64_t total);

    /// `done` of `total` bytes are copied; a total of 0 (files without content) leaves the
    /// meter going by files.
    void count_bytes(std::int64_t done, std::int64_t total);

    /// True once the bytes of the copy are known: the share then weighs each file by them.
    bool knows_bytes() const { return bytes_total_ > 0; }

    /// How much of the copy is done, from 0 to 1. Each file weighs its bytes and
    /// FILE_COST_BYTES more when the bytes are known, and one file's worth otherwise.
    double share() const;

    std::int64_t files_done() const { return files_done_; }
    std::int64_t files_total() const { return files_total_; }
    std::int64_t bytes_done() const { return bytes_done_; }
    std::int64_t bytes_total() const { return bytes_total_; }

private:
    std::int64_t files_done_ = 0;
    std::int64_t files_total_ = 0;
    std::int64_t bytes_done_ = 0;
    std::int64_t bytes_total_ = 0;
};

}  // namespace quelvar
