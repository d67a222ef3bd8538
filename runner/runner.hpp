#pragma once
// One run of the tool on a background thread, reported as events.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/clock.hpp"
#include "core/options.hpp"
#include "core/scan/review.hpp"
#include "runner/ui_event.hpp"

namespace quelvar {

/// What a run does besides what its options say.
struct RunExtras {
    /// Reviews the run first and writes the review as CSV to this file before anything else
    /// is written (empty: no review file).
    std::string review_path;
    /// Only reviews: scans and plans, sums the review up in the log and ends with a "done"
    /// that carries it, writing nothing but the review file.
    bool review_only = false;
    /// The review the person saw before starting: the run copies exactly what it shows, or
    /// fails before it writes anything, saying what changed.
    std::shared_ptr<const Review> reviewed;
    /// Copies nothing: reads every copy that the checksum files of the options' output folder
    /// list, logs per run how many are intact, changed or missing, and ends with a "done"
    /// that says which (`done_checked_event`).
    bool check_output = false;
};

/// Carries out one run at a time on a detached worker thread and hands every phase, log
/// line, progress step and the outcome to an event sink.
///
/// Ownership: the worker shares the sink, the stop flag and its liveness flag with the
/// runner through a reference-counted state and never touches the `Runner` itself, so the
/// runner may be destroyed, and the process may end, while a run is in progress. The
/// destructor neither waits for nor stops the worker; whatever the sink touches must
/// therefore be owned by the sink (capture a shared_ptr, not a reference).
class Runner {
public:
    /// Receives each event on the worker thread (a "copy_bytes" also on one of the threads
    /// that copy for it); must not block and must be thread-safe.
    using EventSink = std::function<void(UiEvent)>;

    /// Stores the sink, the clock that every run reads (its id and record from the wall time,
    /// its duration from the steady time), how many folders a run lists and how many files
    /// it copies at once (`jobs`; 0 for the defaults, 1 for one at a time) and a cleared stop
    /// flag; no thread yet.
    explicit Runner(EventSink event_sink, Clock clock = {}, unsigned jobs = 0);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    /// Starts a run of `options` on a new worker thread and returns at once; does nothing
    /// while a run is alive. Throws std::system_error only when no thread can be started.
    void start(const Options& options, RunExtras extras = {});

    /// Starts a run of `options` that only reviews what it would do: `start` with
    /// `review_only`.
    void preview(const Options& options);

    /// Asks the current run to stop at its next check point; sets the flag in any state.
    void cancel();

    /// True while a worker thread is alive (including the moment after its "done").
    bool is_running() const;

    /// The rule for a program that ends while a worker may be alive; a program's main ends
    /// with `return Runner::settle_for_exit(code);` once its runners are gone. Gives workers
    /// of any runner a moment (up to `grace`) to end: one that has sent "done" ends within
    /// it. Returns `code` when no worker is alive, so the process ends normally. Otherwise
    /// it ends the process at once with `code`, after flushing the standard streams but
    /// without destroying static data that the worker may still read.
    static int settle_for_exit(int code,
                               std::chrono::milliseconds grace = std::chrono::milliseconds(250));

private:
    struct Shared;
    class Road;
    std::shared_ptr<Shared> shared_;

    static void _emit(const Shared& shared, UiEvent event);
    static void _run(const Shared& shared, const Options& options, const RunExtras& extras);
    static void on_prog(const Shared& shared, std::size_t i, std::size_t total,
                        std::uint64_t bytes_done, std::uint64_t bytes_total);
};

}  // namespace quelvar
