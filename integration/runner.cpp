#include "integration/runner.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core/free_space.hpp"
#include "core/incremental_core.hpp"
#include "core/output_links.hpp"
#include "core/paths.hpp"
#include "core/plan_paths.hpp"
#include "core/run_layout.hpp"
#include "core/staged_copy.hpp"
#include "core/staging_folder.hpp"
#include "core/state.hpp"
#include "core/text.hpp"
#include "integration/run_texts.hpp"

namespace fs = std::filesystem;

namespace quelvar {

// Everything the worker uses besides its options. The worker holds its own reference, so
// this outlives a destroyed Runner for as long as the worker needs it.
struct Runner::Shared {
    EventSink event_sink;
    Clock clock;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
};

namespace {

double round_to_hundredths(double seconds) {
    return std::round(seconds * 100.0) / 100.0;
}

PayloadValue integer(std::size_t value) {
    return static_cast<std::int64_t>(value);
}

std::string scan_summary(const DiffResult& diff) {
    return "扫描完成：子文件夹 " + std::to_string(diff.scanned_folders.size()) + " 个；扫描文件 " +
           std::to_string(diff.total_files) + "；纳入比较 " +
           std::to_string(diff.considered_files) + "；候选 " +
           std::to_string(diff.candidates.size());
}

// Where each planned file would land if nothing in the output folder were in the way: the
// commit's own relative destination below the output folder.
std::vector<std::string> projected_paths(const RunLayout& layout) {
    std::vector<std::string> paths;
    paths.reserve(layout.destinations.size());
    for (const fs::path& rel : layout.destinations) {
        paths.push_back(path_text(layout.output_dir / rel));
    }
    return paths;
}

}  // namespace

Runner::Runner(EventSink event_sink, Clock clock) : shared_(std::make_shared<Shared>()) {
    shared_->event_sink = std::move(event_sink);
    shared_->clock = std::move(clock);
}

// The worker keeps the shared state alive by itself; dropping our reference is all there is.
Runner::~Runner() = default;

void Runner::start(const Options& options) {
    if (shared_->running.load()) return;
    shared_->stop.store(false);
    shared_->running.store(true);
    try {
        // Detached at once: no joinable thread ever exists, so neither destroying the runner
        // nor ending the process can wait for or terminate on a running worker.
        std::thread([shared = shared_, options]() noexcept {
            _run(*shared, options);
            shared->running.store(false);
        }).detach();
    } catch (...) {
        shared_->running.store(false);
        throw;
    }
}

void Runner::cancel() {
    shared_->stop.store(true);
}

bool Runner::is_running() const {
    return shared_->running.load();
}

void Runner::_emit(const Shared& shared, std::string_view kind, Payload payload) {
    // Texts meant to be read (log lines, error messages) may quote file names that are not
    // valid UTF-8; they are shown with replacement characters. Paths in the payload stay
    // exact, since the window opens and copies them.
    for (const char* key : {"text", "error"}) {
        if (const auto it = payload.find(key); it != payload.end()) {
            if (auto* text = std::get_if<std::string>(&it->second)) *text = to_valid_utf8(*text);
        }
    }
    shared.event_sink(UiEvent{std::string(kind), std::move(payload)});
}

void Runner::on_prog(const Shared& shared, std::size_t i, std::size_t total) {
    _emit(shared, EventKind::PROGRESS, {{"current", integer(i)}, {"total", integer(total)}});
    if (i == 1 || i == total || i % 100 == 0) {
        _emit(shared, EventKind::LOG,
              {{"text", "拷贝进度：" + std::to_string(i) + "/" + std::to_string(total)}});
    }
}

void Runner::_run(const Shared& shared, const Options& options) {
    const double started = shared.clock.steady();
    const StopPredicate should_stop = [&shared] { return shared.stop.load(); };
    const auto elapsed = [&] {
        return PayloadValue(round_to_hundredths(shared.clock.steady() - started));
    };
    const auto done = [&](Payload payload) {
        payload.emplace("elapsed", elapsed());
        _emit(shared, EventKind::DONE, std::move(payload));
    };
    const auto done_without_result = [&](bool cancelled, Payload extra) noexcept {
        extra.insert({{"ok", false},
                      {"cancelled", cancelled},
                      {"diff", NoValue{}},
                      {"manifest_path", std::string()}});
        // A sink that fails even here has nobody left to tell; the thread must still end.
        try {
            done(std::move(extra));
        } catch (...) {
        }
    };

    try {
        _emit(shared, EventKind::PHASE, {{"name", std::string("scan")}});
        const SharedDiff diff =
            std::make_shared<const DiffResult>(IncrementalCore::compute_diff(options, should_stop));
        _emit(shared, EventKind::LOG, {{"text", scan_summary(*diff)}});
        if (diff->unreadable_folders > 0) {
            // The counts above leave out what these folders hold, so a file may be reported
            // unique whose twin sits in one of them.
            _emit(shared, EventKind::LOG,
                  {{"text", unreadable_folders_text(diff->unreadable_folders,
                                                    diff->first_unreadable_folder)}});
        }
        if (options.compare_mode == CompareMode::LATEST_VS_HISTORY &&
            !diff->selected_latest.empty()) {
            _emit(shared, EventKind::LOG, {{"text", "最新子文件夹：" + diff->selected_latest}});
        }
        if (options.compare_mode == CompareMode::BASELINE_VS_COMPARE) {
            _emit(shared, EventKind::LOG,
                  {{"text",
                    "基准：" + diff->selected_baseline + "；对比：" + diff->selected_compare}});
        }
        if (diff->candidates.empty()) {
            done({{"ok", true},
                  {"cancelled", false},
                  {"diff", diff},
                  {"manifest_path", std::string()}});
            return;
        }

        CopyPlan plan = IncrementalCore::build_copy_plan(options, *diff, should_stop, shared.clock);
        RunLayout layout = layout_of(plan);
        if (std::error_code ec; fs::is_directory(layout.output_dir, ec)) {
            // Runs that died (killed, power cut) left their staging folders behind; nobody
            // else will ever remove them.
            const std::vector<fs::path> removed =
                remove_abandoned_staging_folders(layout.output_dir);
            if (!removed.empty()) {
                _emit(shared, EventKind::LOG,
                      {{"text", removed_staging_text(removed.size(), path_text(removed.front()))}});
            }
        }
        if (!options.dry_run) {
            // Refusals come before anything is written.
            check_no_links_in_output(layout);
            check_free_space(plan, layout);
        }
        fs::create_directories(layout.output_dir);
        std::optional<StagingFolder> claim = StagingFolder::claim(layout.output_dir, plan.run_id);
        while (!claim) {
            // Another run took this id since it was chosen; a new plan takes another second.
            plan = IncrementalCore::build_copy_plan(options, *diff, should_stop, shared.clock);
            layout = layout_of(plan);
            claim = StagingFolder::claim(layout.output_dir, plan.run_id);
        }
        const fs::path& manifest = layout.manifest_path;

        if (options.dry_run) {
            IncrementalCore::write_manifest_csv(manifest, *diff, plan, projected_paths(layout));
            claim.reset();
            done({{"ok", true},
                  {"cancelled", false},
                  {"diff", diff},
                  {"manifest_path", path_text(manifest)},
                  {"dry_run", true}});
            return;
        }

        _emit(shared, EventKind::PHASE,
              {{"name", std::string("copy")}, {"total", integer(plan.items.size())}});
        CommitJournal journal;
        const std::vector<std::string> final_paths = stage_and_commit(
            plan, layout, *claim, should_stop,
            [&shared](std::size_t i, std::size_t total) { on_prog(shared, i, total); }, journal);
        fs::path run_dir;
        try {
            IncrementalCore::write_manifest_csv(manifest, *diff, plan, final_paths);
            run_dir = StateManager(layout.output_dir)
                          .write_run(plan.run_id, options, *diff, manifest, shared.clock);
        } catch (...) {
            // A run that cannot leave its manifest and record leaves nothing: the copies
            // would otherwise stay unlisted, and a second try would number them all again.
            std::error_code ignored;
            fs::remove(manifest, ignored);
            journal.roll_back();
            throw;
        }
        claim.reset();
        done({{"ok", true},
              {"cancelled", false},
              {"diff", diff},
              {"manifest_path", path_text(manifest)},
              {"run_dir", path_text(run_dir)},
              {"dry_run", false}});
    } catch (const CancelledError&) {
        done_without_result(true, {});
    } catch (const std::exception& error) {
        done_without_result(false, {{"error", std::string(error.what())}});
    } catch (...) {
        done_without_result(false, {{"error", std::string(UNKNOWN_ERROR_TEXT)}});
    }
}

}  // namespace quelvar
