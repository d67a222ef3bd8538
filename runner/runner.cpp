#include "runner/runner.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core/content/hash_cache.hpp"
#include "core/copy/copy_run.hpp"
#include "core/copy/execute_plan.hpp"
#include "core/copy/final_paths.hpp"
#include "core/copy/free_space.hpp"
#include "core/copy/plan_paths.hpp"
#include "core/copy/staging_folder.hpp"
#include "core/incremental_core.hpp"
#include "core/output_links.hpp"
#include "core/paths.hpp"
#include "core/platform/cache_folder.hpp"
#include "core/platform/entries.hpp"
#include "core/record/output_check.hpp"
#include "core/record/state.hpp"
#include "core/run_layout.hpp"
#include "core/scan/compute_diff.hpp"
#include "core/scan/held_copies.hpp"
#include "core/scan/review.hpp"
#include "core/text.hpp"
#include "runner/copy_progress.hpp"
#include "runner/error_text.hpp"
#include "runner/read_progress.hpp"
#include "runner/run_texts.hpp"
#include "runner/verify_texts.hpp"

namespace fs = std::filesystem;

namespace quelvar {

// Everything the worker uses besides its options. The worker holds its own reference, so
// this outlives a destroyed Runner for as long as the worker needs it.
struct Runner::Shared {
    EventSink event_sink;
    Clock clock;
    unsigned jobs = 0;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
};

namespace {

// Every worker of every runner, counted until the very end of its thread. Trivially
// destructible, so it can be read while the process ends.
constinit std::atomic<int> live_workers{0};

double round_to_hundredths(double seconds) {
    return std::round(seconds * 100.0) / 100.0;
}

}  // namespace

Runner::Runner(EventSink event_sink, Clock clock, unsigned jobs)
    : shared_(std::make_shared<Shared>()) {
    shared_->event_sink = std::move(event_sink);
    shared_->clock = std::move(clock);
    shared_->jobs = jobs;
}

// The worker keeps the shared state alive by itself; dropping our reference is all there is.
Runner::~Runner() = default;

void Runner::preview(const Options& options) {
    RunExtras extras;
    extras.review_only = true;
    start(options, std::move(extras));
}

void Runner::start(const Options& options, RunExtras extras) {
    if (shared_->running.load()) return;
    shared_->stop.store(false);
    shared_->running.store(true);
    live_workers.fetch_add(1);
    try {
        // Detached at once: no joinable thread ever exists, so neither destroying the runner
        // nor ending the process can wait for or terminate on a running worker.
        std::thread([shared = shared_, options, extras = std::move(extras)]() mutable noexcept {
            {
                const std::shared_ptr<Shared> own = std::move(shared);
                _run(*own, options, extras);
                own->running.store(false);
            }
            live_workers.fetch_sub(1);  // the thread's last use of anything shared
        }).detach();
    } catch (...) {
        shared_->running.store(false);
        live_workers.fetch_sub(1);
        throw;
    }
}

void Runner::cancel() {
    shared_->stop.store(true);
}

bool Runner::is_running() const {
    return shared_->running.load();
}

int Runner::settle_for_exit(int code, std::chrono::milliseconds grace) {
    constexpr auto POLL = std::chrono::milliseconds(5);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (live_workers.load() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(POLL);
    }
    if (live_workers.load() == 0) return code;
    // A worker abandoned mid-run still reads the Core's static data (and its sink); tearing
    // that down underneath it could crash the ending process.
    std::fflush(nullptr);
    std::_Exit(code);  // MinGW has no quick_exit; nothing registered at exit needs running
}

void Runner::_emit(const Shared& shared, UiEvent event) {
    // Texts meant to be read (log lines, error messages) may quote file names that are not
    // valid UTF-8; they are shown with replacement characters. Paths in the payload stay
    // exact, since the window opens and copies them.
    for (const std::string_view key : {EventKey::TEXT, EventKey::ERROR}) {
        if (const auto it = event.payload.find(key); it != event.payload.end()) {
            if (auto* text = std::get_if<std::string>(&it->second)) *text = to_valid_utf8(*text);
        }
    }
    shared.event_sink(std::move(event));
}

void Runner::on_prog(const Shared& shared, std::size_t i, std::size_t total,
                     std::uint64_t bytes_done, std::uint64_t bytes_total) {
    _emit(shared, progress_event(i, total, bytes_done, bytes_total));
    if (i == 1 || i == total || i % 100 == 0) {
        _emit(shared, log_event(copy_progress_text(i, total)));
    }
}

// The steps of one run on its worker, in the order the run takes them; each reports what it
// did as events.
class Runner::Road {
public:
    Road(const Shared& shared, const Options& options, const RunExtras& extras)
        : shared_(shared),
          options_(options),
          extras_(extras),
          should_stop_([&shared] { return shared.stop.load(); }),
          started_(shared.clock.steady()),
          reviewing_(extras.review_only || !extras.review_path.empty()) {}

    double elapsed() const { return round_to_hundredths(shared_.clock.steady() - started_); }

    // Scans the subfolders, with an explanation of every file when the run reviews; files
    // matched by content are read on the scan's threads, their hashes kept in the cache.
    ExplainedDiff scan() const {
        emit(scan_phase_event());
        const unsigned listing_threads =
            shared_.jobs == 0 ? default_listing_threads() : shared_.jobs;
        std::optional<HashCache> cache;
        ContentReading reading;
        std::optional<ReadProgress> read;
        if (options_.match != MatchMode::NAME) {
            if (options_.use_hash_cache) {
                if (const std::optional<fs::path> folder = platform::cache_folder()) {
                    cache.emplace(*folder, shared_.clock);
                    reading.cache = &*cache;
                }
            }
            reading.starts = [this, &read](std::uint64_t files, std::uint64_t bytes) {
                emit(content_phase_event(files, bytes));
                read.emplace(bytes, [this](std::uint64_t done, std::uint64_t total) {
                    emit(content_bytes_event(done, total));
                });
            };
            reading.read = [&read](std::uint64_t bytes) { read->read(bytes); };
        }
        ExplainedDiff scanned;
        if (reviewing_) {
            scanned = explain_diff_on_threads(options_, should_stop_, default_scan_threads(),
                                              listing_threads, ListAhead::when_slow, reading);
        } else {
            scanned.diff = compute_diff_on_threads(options_, should_stop_, default_scan_threads(),
                                                   listing_threads, ListAhead::when_slow, reading);
        }
        if (cache) {
            cache->close();
            if (const std::optional<CacheNotice> notice = cache->take_notice()) {
                emit(log_event(hash_cache_notice_text(*notice)));
            }
        }
        // A run started from a review was shown its warnings there: neither its log nor its
        // end repeats them.
        if (extras_.reviewed) scanned.diff.size_warnings = {};
        return scanned;
    }

    // Sums the scan up in the log.
    void report_scan(const DiffResult& found) const {
        emit(log_event(scan_summary_text(found)));
        if (found.unreadable_folders > 0) {
            // The counts above leave out what these folders hold, so a file may be reported
            // unique whose twin sits in one of them.
            emit(log_event(
                unreadable_folders_text(found.unreadable_folders, found.first_unreadable_folder)));
        }
        if (found.total_files == 0 && found.filtered_out_files > 0) {
            // Without this a mistyped filter looks like folders that hold nothing new.
            emit(log_event(filtered_out_text(found.filtered_out_files,
                                             options_.allowed_exts().value_or(ExtensionSet{}))));
        }
        if (options_.match != MatchMode::NAME) {
            emit(log_event(contents_compared_text(found)));
            if (found.unreadable_contents > 0) {
                emit(log_event(unreadable_contents_text(found.unreadable_contents,
                                                        found.first_unreadable_content)));
            }
        }
        if (options_.compare_mode == CompareMode::LATEST_VS_HISTORY &&
            !found.selected_latest.empty()) {
            emit(log_event(latest_folder_text(found.selected_latest, found.latest_given)));
        }
        if (options_.compare_mode == CompareMode::BASELINE_VS_COMPARE) {
            emit(log_event(
                baseline_and_compare_text(found.selected_baseline, found.selected_compare)));
        }
        // A run nobody reviewed says what the review would have warned of, before anything
        // is copied; a review says it among its own lines.
        if (!reviewing_) {
            for (std::string& line : size_warning_lines(found.size_warnings)) {
                emit(log_event(std::move(line)));
            }
        }
    }

    // With `skip_existing`, leaves out the candidates the output folder holds a copy of;
    // without it, says how many of them will be copied again, before anything is copied.
    void leave_out_held_copies(ExplainedDiff& scanned) const {
        if (scanned.diff.candidates.empty()) return;
        if (!options_.skip_existing) {
            warn_of_earlier_copies(scanned);
            return;
        }
        const HeldCopies held = find_held_copies(resolve_user_path(options_.output_dir),
                                                 scanned.diff.candidates, should_stop_);
        emit(log_event(held_copies_text(held.copies.size())));
        if (held.unreadable_manifests > 0) {
            emit(log_event(unreadable_manifests_text(held.unreadable_manifests)));
        }
        if (reviewing_) {
            scanned.explanation = with_held_copies(std::move(scanned.explanation), held);
        }
        scanned.diff = without_held_copies(std::move(scanned.diff), held);
    }

    // The earlier runs' copies a run without `skip_existing` is about to copy again: found
    // by the same reading of earlier manifests, so that numbered second copies do not come
    // as a surprise.
    void warn_of_earlier_copies(ExplainedDiff& scanned) const {
        const HeldCopies held = find_held_copies(resolve_user_path(options_.output_dir),
                                                 scanned.diff.candidates, should_stop_);
        if (held.copies.empty()) return;
        if (reviewing_) {
            scanned.explanation.earlier_copies = held.copies.size();  // the review's lines say it
        } else {
            emit(log_event(earlier_copies_warning(held.copies.size())));
        }
    }

    // Keeps what the scan found for the rest of the run (and, reviewing, for the review),
    // after checking it against a review the person saw.
    void keep(ExplainedDiff scanned) {
        if (reviewing_) {
            review_ = std::make_shared<Review>(
                Review{std::move(scanned.diff), std::move(scanned.explanation), {}});
            diff_ = SharedDiff(review_, &review_->diff);
        } else {
            diff_ = std::make_shared<const DiffResult>(std::move(scanned.diff));
        }
        if (extras_.reviewed) check_candidates_match_review(*extras_.reviewed, *diff_);
    }

    bool has_candidates() const { return !diff_->candidates.empty(); }

    // Ends a run that found nothing to copy; a review still shows what it found.
    void end_without_candidates() const {
        if (reviewing_ && finish_review()) return;
        emit(done_without_candidates_event(diff_, elapsed()));
    }

    CopyPlan plan() const {
        return IncrementalCore::build_copy_plan(options_, *diff_, should_stop_, shared_.clock);
    }

    // Reviewing: foresees where the plan's copies land and sums the review up; true when
    // that is all the run does.
    bool review_ends(const CopyPlan& plan) const {
        if (!reviewing_) return false;
        review_->destinations = destinations(layout_of(plan));
        return finish_review();
    }

    // Reads every copy that the output folder's checksum files list and says what became of
    // each run's copies.
    void check() const {
        emit(log_event(std::string(CHECK_START_TEXT)));
        std::optional<ReadProgress> read;
        CheckSteps steps;
        steps.should_stop = should_stop_;
        if (shared_.jobs != 0) steps.jobs = shared_.jobs;
        std::size_t runs = 0;
        steps.starts = [this, &read, &runs](std::uint64_t files, std::uint64_t bytes) {
            if (runs == 0) return;
            emit(log_event(check_start_text(runs, files, bytes)));
            emit(check_phase_event(files, bytes));
            read.emplace(bytes, [this](std::uint64_t done, std::uint64_t total) {
                emit(read_bytes_event(done, total));
            });
        };
        steps.on_bytes = [&read](std::uint64_t bytes) {
            if (read) read->read(bytes);
        };
        const fs::path output = resolve_user_path(options_.output_dir);
        runs = checksum_files(output).size();
        const OutputCheck found = check_output(output, steps);
        if (found.runs.empty()) {
            emit(log_event(std::string(NO_CHECKSUM_FILES_TEXT)));
            emit(done_checked_event(CheckResult::NONE, elapsed()));
            return;
        }
        for (const RunCheck& run : found.runs) {
            for (std::string& line : run_check_lines(run)) emit(log_event(std::move(line)));
        }
        emit(log_event(check_summary_text(found)));
        emit(done_checked_event(found.all_intact() ? CheckResult::INTACT : CheckResult::DAMAGED,
                                elapsed()));
    }

    // Copies the plan through the staging folder into the output folder and records the run
    // (or, manifest only, writes the manifest), then ends it.
    void copy(CopyPlan plan) const {
        std::optional<CopyProgress> bytes;
        fs::path run_dir;
        std::optional<ReadProgress> read_back;
        std::optional<RunVerification> verified;
        CopyRunSteps steps = copy_steps(bytes, run_dir, verified);
        if (options_.verify && !options_.dry_run) add_verification(steps, read_back, verified);
        const CopiedRun copied = copy_run(std::move(plan), steps);
        const std::string manifest = path_text(copied.layout.manifest_path);
        if (options_.dry_run) {
            emit(done_manifest_only_event(diff_, manifest, elapsed()));
        } else {
            emit(done_copied_event(diff_, manifest, path_text(run_dir), elapsed(),
                                   copied.plan.items.size(), copied.total_size));
        }
    }

private:
    void emit(UiEvent event) const { _emit(shared_, std::move(event)); }

    // A manifest-only run lists the plan's own places; a copy lands where the commit will
    // number it.
    std::vector<std::string> destinations(const RunLayout& layout) const {
        return options_.dry_run ? projected_final_paths(layout) : foreseen_final_paths(layout);
    }

    // Sums the review up and writes its file; true when that is all the run does.
    bool finish_review() const {
        for (std::string& line : review_summary_lines(*review_)) emit(log_event(std::move(line)));
        if (std::string note =
                latest_order_note(review_->diff, review_->explanation, shared_.clock.wall());
            !note.empty()) {
            emit(log_event(std::move(note)));
        }
        if (!extras_.review_path.empty()) {
            write_review_csv(to_path(extras_.review_path), review_->explanation);
            emit(log_event(review_written_text(extras_.review_path)));
        }
        if (!extras_.review_only) return false;
        emit(done_reviewed_event(review_, extras_.review_path, elapsed()));
        return true;
    }

    // What a verified run adds to the copy sequence: the read-back as a phase with its
    // progress by bytes, its log lines, and what it proved for the run record.
    void add_verification(CopyRunSteps& steps, std::optional<ReadProgress>& read,
                          std::optional<RunVerification>& verified) const {
        steps.verify = true;
        steps.read_back_starts = [this, &read](std::size_t files, std::uint64_t bytes) {
            emit(log_event(read_back_text(files, bytes)));
            emit(read_back_phase_event(files, bytes));
            read.emplace(bytes, [this](std::uint64_t done, std::uint64_t total) {
                emit(read_bytes_event(done, total));
            });
        };
        steps.on_read = [&read](std::uint64_t bytes) { read->read(bytes); };
        steps.copied_again = [this](const fs::path& source) {
            emit(log_event(copied_again_text(path_text(source))));
        };
        steps.verified = [this, &verified](const RunVerification& proved) {
            verified = proved;
            emit(log_event(verified_text(proved.files, proved.bytes,
                                         path_text(proved.checksum_path.filename()))));
        };
    }

    // What the run adds to the copy sequence: its log lines, a reviewed run's check, progress
    // by bytes, and the manifest and record it writes.
    CopyRunSteps copy_steps(std::optional<CopyProgress>& bytes, fs::path& run_dir,
                            const std::optional<RunVerification>& verified) const {
        CopyRunSteps steps;
        steps.should_stop = should_stop_;
        steps.manifest_only = options_.dry_run;
        steps.jobs = shared_.jobs == 0 ? default_copy_jobs() : shared_.jobs;
        steps.dead_runs_cleared = [this](const std::vector<DeadRun>& cleared) {
            for (const DeadRun& dead : cleared) {
                const TakenBack& taken = dead.taken_back;
                if (taken.files == 0 && !taken.record) continue;
                emit(log_event(taken_back_text(dead.run_id, taken.files, taken.record)));
            }
            if (!cleared.empty()) {
                emit(log_event(removed_staging_text(cleared.size(),
                                                    path_text(cleared.front().staging_folder))));
            }
        };
        if (extras_.reviewed) {
            steps.before_checks = [this](const RunLayout& layout) {
                check_destinations_match_review(*extras_.reviewed, destinations(layout));
            };
        }
        steps.plan_again = [this] { return plan(); };
        // Large files weigh as much as they take to copy: the displays' bars and remaining
        // times go by bytes, with the bytes moved within files reported now and then.
        steps.copy_starts = [this, &bytes](const CopyPlan& copied, const SourceSizes& sizes) {
            bytes.emplace(sizes.moved, [this](std::uint64_t done, std::uint64_t total) {
                emit(copy_bytes_event(done, total));
            });
            emit(copy_phase_event(copied.items.size(), bytes->total()));
        };
        steps.on_progress = [this, &bytes](std::size_t i, std::size_t total) {
            bytes->file_done(i - 1, [&](std::uint64_t done, std::uint64_t bytes_total) {
                on_prog(shared_, i, total, done, bytes_total);
            });
        };
        steps.on_moved = [&bytes](std::size_t item, std::uint64_t moved) {
            bytes->moved(item, moved);
        };
        steps.record = [this, &run_dir, &verified](const CopyPlan& copied, const RunLayout& layout,
                                                   const std::vector<std::string>& final_paths) {
            IncrementalCore::write_manifest_csv(layout.manifest_path, *diff_, copied, final_paths);
            if (options_.dry_run) return;
            run_dir = StateManager(layout.output_dir)
                          .write_run(copied.run_id, options_, *diff_, layout.manifest_path,
                                     shared_.clock, verified);
        };
        return steps;
    }

    const Shared& shared_;
    const Options& options_;
    const RunExtras& extras_;
    const StopPredicate should_stop_;
    const double started_;
    const bool reviewing_;
    std::shared_ptr<Review> review_;
    SharedDiff diff_;
};

void Runner::_run(const Shared& shared, const Options& options, const RunExtras& extras) {
    Road run(shared, options, extras);
    // A sink that fails even for the last event has nobody left to tell; the thread must
    // still end.
    const auto done_without_result = [&](const auto& make_event) noexcept {
        try {
            _emit(shared, make_event(run.elapsed()));
        } catch (...) {
        }
    };
    try {
        if (extras.check_output) {
            run.check();
            return;
        }
        ExplainedDiff scanned = run.scan();
        run.report_scan(scanned.diff);
        run.leave_out_held_copies(scanned);
        run.keep(std::move(scanned));
        if (!run.has_candidates()) {
            run.end_without_candidates();
            return;
        }
        CopyPlan plan = run.plan();
        if (run.review_ends(plan)) return;
        run.copy(std::move(plan));
    } catch (const CancelledError&) {
        done_without_result(done_stopped_event);
    } catch (const std::exception& error) {
        done_without_result(
            [&error](double seconds) { return done_failed_event(error_text(error), seconds); });
    } catch (...) {
        done_without_result([](double seconds) {
            return done_failed_event(std::string(UNKNOWN_ERROR_TEXT), seconds);
        });
    }
}

}  // namespace quelvar
