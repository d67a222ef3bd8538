#pragma once
// What a front end shows of a run, and the one place that reads the runner's events for it.

#include <cstdint>
#include <string_view>

#include "runner/run_texts.hpp"
#include "runner/ui_event.hpp"

namespace quelvar {

/// The calls a run's events turn into; the window and the command line each implement it.
/// Every call comes from the thread that takes the events off the queue.
class RunDisplay {
public:
    virtual ~RunDisplay() = default;

    /// A log line.
    virtual void show_log(std::string_view text) = 0;
    /// The scan began.
    virtual void show_scanning() = 0;
    /// The copy of `total` files began.
    virtual void show_copying(std::int64_t total) = 0;
    /// `current` of `total` files are copied.
    virtual void show_progress(std::int64_t current, std::int64_t total) = 0;
    /// `done` of the `total` bytes the copy moves are copied, within files as well; follows
    /// `show_copying` and `show_progress` when the run weighs its files.
    virtual void show_bytes(std::int64_t done, std::int64_t total) = 0;
    /// The contents of `files` files of `bytes` bytes in all are read to compare them.
    virtual void show_reading_contents(std::int64_t /*files*/, std::int64_t /*bytes*/) {}
    /// `done` of the `total` bytes of the contents compared are read.
    virtual void show_content_bytes(std::int64_t /*done*/, std::int64_t /*total*/) {}
    /// A verified run reads its `files` copies of `bytes` bytes in all back from the disk.
    virtual void show_reading_back(std::int64_t /*files*/, std::int64_t /*bytes*/) {}
    /// A check reads the `files` copies of `bytes` bytes in all that the checksum files list.
    virtual void show_checking(std::int64_t /*files*/, std::int64_t /*bytes*/) {}
    /// `done` of the `total` bytes that the read-back or the check reads are read.
    virtual void show_read_bytes(std::int64_t /*done*/, std::int64_t /*total*/) {}
    /// The run ended as `done` describes.
    virtual void show_done(const DoneDisplay& done) = 0;

protected:
    RunDisplay() = default;
    RunDisplay(const RunDisplay&) = default;
    RunDisplay& operator=(const RunDisplay&) = default;
};

/// Turns `event` into its call on `display`, and the bytes it carries into `show_bytes`.
/// Missing values take the display's defaults (an empty log line, a total of 0 for the copy
/// phase, 0 of 1 for progress); missing bytes show nothing; a phase without a known name and
/// an unknown kind show nothing.
void show_event(const UiEvent& event, RunDisplay& display);

}  // namespace quelvar
