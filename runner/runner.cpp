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

#include "core/copy/copy_run.hpp"
#include "core/copy/execute_plan.hpp"
#include "core/copy/final_paths.hpp"
#include "core/copy/free_space.hpp"
#include "core/copy/held_copies.hpp"
#include "core/output_links.hpp"
#include "core/copy/plan_paths.hpp"
#include "core/copy/staging_folder.hpp"
#include "core/incremental_core.hpp"
#include "core/paths.hpp"
#include "core/platform/entries.hpp"
#include "core/record/state.hpp"
#include "core/run_layout.hpp"
#include "core/scan/compute_diff.hpp"
#include "core/scan/review.hpp"
#include "core/text.hpp"
#include "runner/copy_progress.hpp"
#include "runner/error_text.hpp"
#include "runner/run_texts.hpp"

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

std::string scan_summary(const DiffResult& diff) {
    return "扫描完成：子文件夹 " + std::to_string(diff.scanned_folders.size()) + " 个；扫描文件 " +
           std::to_string(diff.total_files) + "；纳入比较 " +
           std::to_string(diff.considered_files) + "；候选 " +
           std::to_string(diff.candidates.size());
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
        _emit(shared, log_event("拷贝进度：" + std::to_string(i) + "/" + std::to_string(total)));
    }
}

void Runner::_run(const Shared& shared, const Options& options, const RunExtras& extras) {
    const double started = shared.clock.steady();
    const StopPredicate should_stop = [&shared] { return shared.stop.load(); };
    const auto elapsed = [&] { return round_to_hundredths(shared.clock.steady() - started); };
    // A sink that fails even for the last event has nobody left to tell; the thread must
    // still end.
    const auto done_without_result = [&](const auto& make_event) noexcept {
        try {
            _emit(shared, make_event(elapsed()));
        } catch (...) {
        }
    };

    try {
        _emit(shared, scan_phase_event());
        const unsigned listing_threads = shared.jobs == 0 ? default_listing_threads() : shared.jobs;
        const bool reviewing = extras.review_only || !extras.review_path.empty();
        ExplainedDiff scanned;
        if (reviewing) {
            scanned = explain_diff_on_threads(options, should_stop, default_scan_threads(),
                                              listing_threads);
        } else {
            scanned.diff = compute_diff_on_threads(options, should_stop, default_scan_threads(),
                                                   listing_threads);
        }
        const DiffResult& found = scanned.diff;
        _emit(shared, log_event(scan_summary(found)));
        if (found.unreadable_folders > 0) {
            // The counts above leave out what these folders hold, so a file may be reported
            // unique whose twin sits in one of them.
            _emit(shared, log_event(unreadable_folders_text(found.unreadable_folders,
                                                            found.first_unreadable_folder)));
        }
        if (found.total_files == 0 && found.filtered_out_files > 0) {
            // Without this a mistyped filter looks like folders that hold nothing new.
            _emit(shared,
                  log_event(filtered_out_text(found.filtered_out_files,
                                              options.allowed_exts().value_or(ExtensionSet{}))));
        }
        if (options.compare_mode == CompareMode::LATEST_VS_HISTORY &&
            !found.selected_latest.empty()) {
            _emit(shared, log_event("最新子文件夹：" + found.selected_latest));
        }
        if (options.compare_mode == CompareMode::BASELINE_VS_COMPARE) {
            _emit(shared, log_event("基准：" + found.selected_baseline + "；对比：" +
                                    found.selected_compare));
        }
        if (options.skip_existing && !found.candidates.empty()) {
            const HeldCopies held = find_held_copies(resolve_user_path(options.output_dir),
                                                     found.candidates, should_stop);
            _emit(shared, log_event(held_copies_text(held.copies.size())));
            if (held.unreadable_manifests > 0) {
                _emit(shared, log_event(unreadable_manifests_text(held.unreadable_manifests)));
            }
            if (reviewing) {
                scanned.explanation = with_held_copies(std::move(scanned.explanation), held);
            }
            scanned.diff = without_held_copies(std::move(scanned.diff), held);
        }
        std::shared_ptr<Review> review;
        SharedDiff diff;
        if (reviewing) {
            review = std::make_shared<Review>(
                Review{std::move(scanned.diff), std::move(scanned.explanation), {}});
            diff = SharedDiff(review, &review->diff);
        } else {
            diff = std::make_shared<const DiffResult>(std::move(scanned.diff));
        }
        if (extras.reviewed) check_candidates_match_review(*extras.reviewed, *diff);
        // Sums the review up and writes its file; true when that is all the run does.
        const auto finish_review = [&]() {
            for (std::string& line : review_summary_lines(*review)) {
                _emit(shared, log_event(std::move(line)));
            }
            if (!extras.review_path.empty()) {
                write_review_csv(to_path(extras.review_path), review->explanation);
                _emit(shared, log_event(review_written_text(extras.review_path)));
            }
            if (!extras.review_only) return false;
            _emit(shared, done_reviewed_event(review, extras.review_path, elapsed()));
            return true;
        };
        if (diff->candidates.empty()) {
            if (reviewing && finish_review()) return;
            _emit(shared, done_without_candidates_event(diff, elapsed()));
            return;
        }

        const unsigned copy_jobs = shared.jobs == 0 ? default_copy_jobs() : shared.jobs;
        CopyPlan plan = IncrementalCore::build_copy_plan(options, *diff, should_stop, shared.clock);
        // A manifest-only run lists the plan's own places; a copy lands where the commit
        // will number it.
        const auto destinations = [&options](const RunLayout& layout) {
            return options.dry_run ? projected_final_paths(layout) : foreseen_final_paths(layout);
        };
        if (reviewing) {
            review->destinations = destinations(layout_of(plan));
            if (finish_review()) return;
        }
        CopyRunSteps steps;
        steps.should_stop = should_stop;
        steps.manifest_only = options.dry_run;
        steps.jobs = copy_jobs;
        steps.dead_runs_cleared = [&shared](const std::vector<DeadRun>& cleared) {
            for (const DeadRun& dead : cleared) {
                const TakenBack& taken = dead.taken_back;
                if (taken.files == 0 && !taken.record) continue;
                _emit(shared, log_event(taken_back_text(dead.run_id, taken.files, taken.record)));
            }
            if (!cleared.empty()) {
                _emit(shared, log_event(removed_staging_text(
                                  cleared.size(), path_text(cleared.front().staging_folder))));
            }
        };
        if (extras.reviewed) {
            steps.before_checks = [&](const RunLayout& layout) {
                check_destinations_match_review(*extras.reviewed, destinations(layout));
            };
        }
        steps.plan_again = [&] {
            return IncrementalCore::build_copy_plan(options, *diff, should_stop, shared.clock);
        };
        // Large files weigh as much as they take to copy: the displays' bars and remaining
        // times go by bytes, with the bytes moved within files reported now and then.
        std::optional<CopyProgress> bytes;
        steps.copy_starts = [&](const CopyPlan& copied, const SourceSizes& sizes) {
            bytes.emplace(sizes.moved, [&shared](std::uint64_t done, std::uint64_t total) {
                _emit(shared, copy_bytes_event(done, total));
            });
            _emit(shared, copy_phase_event(copied.items.size(), bytes->total()));
        };
        steps.on_progress = [&shared, &bytes](std::size_t i, std::size_t total) {
            bytes->file_done(i - 1, [&](std::uint64_t done, std::uint64_t bytes_total) {
                on_prog(shared, i, total, done, bytes_total);
            });
        };
        steps.on_moved = [&bytes](std::size_t item, std::uint64_t moved) {
            bytes->moved(item, moved);
        };
        fs::path run_dir;
        steps.record = [&](const CopyPlan& copied, const RunLayout& copied_layout,
                           const std::vector<std::string>& final_paths) {
            IncrementalCore::write_manifest_csv(copied_layout.manifest_path, *diff, copied,
                                                final_paths);
            if (options.dry_run) return;
            run_dir = StateManager(copied_layout.output_dir)
                          .write_run(copied.run_id, options, *diff, copied_layout.manifest_path,
                                     shared.clock);
        };
        const CopiedRun copied = copy_run(std::move(plan), steps);
        const std::string manifest = path_text(copied.layout.manifest_path);
        if (options.dry_run) {
            _emit(shared, done_manifest_only_event(diff, manifest, elapsed()));
        } else {
            _emit(shared, done_copied_event(diff, manifest, path_text(run_dir), elapsed(),
                                            copied.plan.items.size(), copied.total_size));
        }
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
