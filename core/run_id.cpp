#include "core/run_id.hpp"

#include <chrono>
#include <thread>

#include "core/options.hpp"
#include "core/paths.hpp"
#include "core/run_layout.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// Short enough that the wait ends soon after the second turns.
constexpr std::chrono::milliseconds POLL_INTERVAL{20};

}  // namespace

bool run_id_taken(const fs::path& output_dir, std::string_view run_id) {
    const RunLayout layout = run_layout(output_dir, std::string(run_id));
    return entry_exists(layout.manifest_path) || entry_exists(layout.run_dir) ||
           entry_exists(layout.staging_dir) || entry_exists(layout.journal_path);
}

std::string take_run_id(const fs::path& output_dir, const Clock& clock) {
    const auto clock_id = [&clock] { return format_run_id(clock.wall()); };
    std::string run_id = clock_id();
    while (run_id_taken(output_dir, run_id)) {
        // "Another" rather than "greater": local time may step back (end of summer time),
        // and an earlier id that is free is as good as a later one.
        std::string next = clock_id();
        while (next == run_id) {
            std::this_thread::sleep_for(POLL_INTERVAL);
            next = clock_id();
        }
        run_id = std::move(next);
    }
    return run_id;
}

}  // namespace quelvar
