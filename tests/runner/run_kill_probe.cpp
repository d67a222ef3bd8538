// Runs one copy run and ends the process at a chosen step of its commit, as a kill would.
// Usage: run_kill_probe PARENT OUTPUT STEP. The steps are the calls of the platform seam from
// the moment the last file is staged: STEP n ends the process (status 137) just before the
// n-th of them; STEP 0 ends nothing and prints "steps=N" once the run is done, N being how
// many there were. One file is copied at a time and the clock stands still, so that every
// run of the probe takes the same steps and gives the same run id.

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "core/platform/faults.hpp"
#include "runner/runner.hpp"

namespace {

struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool ok = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const int step = std::atoi(argv[3]);
    auto done = std::make_shared<Done>();
    {
        quelvar::Runner runner(
            [done, step](const quelvar::UiEvent& event) {
                namespace EventKey = quelvar::EventKey;
                if (event.kind == quelvar::EventKind::PROGRESS) {
                    const auto* current = event.get<std::int64_t>(EventKey::CURRENT);
                    const auto* total = event.get<std::int64_t>(EventKey::TOTAL);
                    if (current != nullptr && total != nullptr && *current == *total) {
                        quelvar::platform::end_process_at_call(step);
                    }
                }
                if (event.kind != quelvar::EventKind::DONE) return;
                const std::lock_guard lock(done->mutex);
                done->done = true;
                const bool* ok = event.get<bool>(EventKey::OK);
                done->ok = ok != nullptr && *ok;
                done->changed.notify_all();
            },
            quelvar::Clock{.wall = [] { return std::time_t{1'700'000'000}; }}, 1);
        runner.start(quelvar::Options{.parent_dir = argv[1], .output_dir = argv[2]});
        std::unique_lock lock(done->mutex);
        done->changed.wait(lock, [&] { return done->done; });
        if (!done->ok) return 3;
        std::printf("steps=%d\n", quelvar::platform::calls_counted());
    }
    return quelvar::Runner::settle_for_exit(0);
}
