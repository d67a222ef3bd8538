// Starts a copy run, destroys its Runner as soon as the first file is staged and ends the
// process while the worker is still copying. Usage: runner_exit_probe PARENT OUTPUT.
// Exits 0 when all went as planned, 3 when the run never reached its first file.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "runner/runner.hpp"

namespace {

struct FirstFile {
    std::mutex mutex;
    std::condition_variable staged;
    bool seen = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    auto first = std::make_shared<FirstFile>();
    {
        quelvar::Runner runner([first](const quelvar::UiEvent& event) {
            if (event.kind != "progress") return;
            {
                const std::lock_guard lock(first->mutex);
                first->seen = true;
            }
            first->staged.notify_all();
            // A slow disk: the copy is certain to be still going when the process ends.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
        runner.start(quelvar::Options{.parent_dir = argv[1], .output_dir = argv[2]});
        std::unique_lock lock(first->mutex);
        if (!first->staged.wait_for(lock, std::chrono::seconds(60), [&] { return first->seen; })) {
            return 3;
        }
    }  // the Runner is destroyed here, in the middle of the run
    return 0;
}
