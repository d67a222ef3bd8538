#pragma once
// A runner whose events are recorded, with the texts that pin them, for the runner's tests.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/paths.hpp"
#include "runner/run_texts.hpp"
#include "runner/runner.hpp"
#include "tests/support/temp_tree.hpp"

namespace quelvar::testing {

namespace fs = std::filesystem;

using Trace = std::vector<std::string>;

// The events of one runner, recorded on the worker thread; `hook` sees each event first.
struct Recording {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<UiEvent> events;
    std::function<void(const UiEvent&)> hook;
};

// One text per event, every key with its value in key order, so that a list of these texts
// pins kinds, keys present or absent, and values.
inline std::string show(const PayloadValue& value) {
    struct Visitor {
        std::string operator()(const NoValue&) const { return "<none>"; }
        std::string operator()(const std::string& text) const { return text; }
        std::string operator()(std::int64_t number) const { return std::to_string(number); }
        std::string operator()(double number) const { return format_elapsed(number); }
        std::string operator()(bool flag) const { return flag ? "true" : "false"; }
        std::string operator()(const SharedDiff& diff) const {
            return diff ? "<diff>" : "<null diff>";
        }
        std::string operator()(const SharedReview& review) const {
            return review ? "<review>" : "<null review>";
        }
    };
    return std::visit(Visitor{}, value);
}

inline std::string show(const UiEvent& event) {
    std::string text = event.kind + "{";
    for (const auto& [key, value] : event.payload) {
        if (text.back() != '{') text += ",";
        text += key + "=" + show(value);
    }
    return text + "}";
}

inline std::vector<std::string> show(const std::vector<UiEvent>& events) {
    std::vector<std::string> texts;
    texts.reserve(events.size());
    for (const UiEvent& event : events) texts.push_back(show(event));
    return texts;
}

inline std::string log(const std::string& text) {
    return "log{text=" + text + "}";
}
// A file copied, with the bytes copied so far; the runner's tests copy files of one byte.
inline std::string progress(std::int64_t current, std::int64_t total, std::int64_t bytes_done,
                            std::int64_t bytes_total) {
    return "progress{bytes_done=" + std::to_string(bytes_done) +
           ",bytes_total=" + std::to_string(bytes_total) + ",current=" + std::to_string(current) +
           ",total=" + std::to_string(total) + "}";
}
inline std::string progress(std::int64_t current, std::int64_t total) {
    return progress(current, total, current, total);
}
inline std::string copy_phase(std::int64_t total, std::int64_t bytes_total) {
    return "phase{bytes_total=" + std::to_string(bytes_total) +
           ",name=copy,total=" + std::to_string(total) + "}";
}
inline std::string copy_phase(std::int64_t total) {
    return copy_phase(total, total);
}
inline const std::string SCAN = "phase{name=scan}";
inline const std::string CANCELLED =
    "done{cancelled=true,diff=<none>,elapsed=1.23,manifest_path=,ok=false}";
inline const std::string NO_CANDIDATES =
    "done{cancelled=false,diff=<diff>,elapsed=1.23,manifest_path=,ok=true}";

inline std::string failed(const std::string& error) {
    return "done{cancelled=false,diff=<none>,elapsed=1.23,error=" + error +
           ",manifest_path=,ok=false}";
}

inline std::string summary(int folders, int files, int candidates) {
    return log("扫描完成：子文件夹 " + std::to_string(folders) + " 个；扫描文件 " +
               std::to_string(files) + "；纳入比较 " + std::to_string(files) + "；候选 " +
               std::to_string(candidates));
}

class RunnerTest : public ::testing::Test {
protected:
    RunnerTest()
        : recording_(std::make_shared<Recording>()),
          runner_(
              [recording = recording_](UiEvent event) {
                  if (recording->hook) recording->hook(event);
                  const std::lock_guard lock(recording->mutex);
                  recording->events.push_back(std::move(event));
                  recording->changed.notify_all();
              },
              // Every run starts at 1000 s and ends 1.23456 s later.
              Clock{.steady = [calls = std::make_shared<std::atomic<int>>(0)] {
                  return calls->fetch_add(1) % 2 == 0 ? 1000.0 : 1001.23456;
              }}) {}

    // Starts a run and waits for its "done" and for the worker to end.
    std::vector<UiEvent> run(const Options& options) {
        runner_.start(options);
        return wait_for_done();
    }

    std::vector<UiEvent> wait_for_done() {
        std::unique_lock lock(recording_->mutex);
        const bool done = recording_->changed.wait_for(lock, std::chrono::seconds(60), [&] {
            return !recording_->events.empty() && recording_->events.back().kind == "done";
        });
        EXPECT_TRUE(done) << "no done event";
        std::vector<UiEvent> events = std::move(recording_->events);
        recording_->events.clear();
        lock.unlock();
        for (int i = 0; i < 1000 && runner_.is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(runner_.is_running());
        return events;
    }

    // Calls `cancel` when an event satisfies `trigger`, from the worker thread as a user
    // pressing Stop at that moment would.
    void cancel_on(std::function<bool(const UiEvent&)> trigger) {
        recording_->hook = [this, trigger = std::move(trigger)](const UiEvent& event) {
            if (trigger(event)) runner_.cancel();
        };
    }

    Options options(std::string compare_mode = "unique_name", bool dry_run = false) const {
        return Options{.parent_dir = tree_.text("parent"),
                       .output_dir = tree_.text("out"),
                       .compare_mode = std::move(compare_mode),
                       .dry_run = dry_run,
                       .baseline_folder = "A",
                       .compare_folder = "B"};
    }

    // Folder A with `count` files, folder B empty: every file is a candidate.
    void files_in_a(int count) const {
        for (int i = 0; i < count; ++i)
            tree_.file("parent/A/f" + std::to_string(1000 + i) + ".txt", "x");
        tree_.dir("parent/B");
    }

    fs::path output() const { return resolve_path(tree_.path("out")); }

    TempTree tree_;
    std::shared_ptr<Recording> recording_;
    Runner runner_;
};

}  // namespace quelvar::testing
