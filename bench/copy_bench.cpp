// Times the copy plan and the staged copy on a real tree, or the plan alone on many
// synthetic candidates. Prints "key=value" lines for bench/copy.sh.
//
//   bench_copy copy PARENT OUTPUT [--flat] [--jobs N]   every file of PARENT's subfolders
//                                                       into OUTPUT, N files at once (the
//                                                       default count without --jobs)
//   bench_copy plan COUNT OUTPUT                        plans of COUNT candidates, nothing
//                                                       copied

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/copy/copy_run.hpp"
#include "core/incremental_core.hpp"
#include "core/paths.hpp"

namespace fs = std::filesystem;
using quelvar::CopyPlan;
using quelvar::DiffResult;
using quelvar::IncrementalCore;
using quelvar::Options;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The run's own copying sequence with a chosen number of jobs.
std::vector<std::string> execute(const CopyPlan& plan, unsigned jobs) {
    // Only the job count is set here; every other step keeps its default.
    quelvar::CopyRunSteps steps;
    steps.jobs = jobs;
    return quelvar::copy_run(plan, steps).final_paths;
}

// Runs walk, plan and copy one after another, each with its own start time, so that a slow phase
// shows up by itself in the printed line.
int copy(const std::string& parent, const std::string& output, bool flat, unsigned jobs) {
    const auto start = std::chrono::steady_clock::now();
    DiffResult diff;
    // No comparison takes place: every listed file becomes a candidate, so walk_s covers the
    // listing and the building of the candidate list, not the matching of a real run.
    for (const fs::path& folder : IncrementalCore::list_subfolders(parent, false)) {
        const std::string name = quelvar::path_text(folder.filename());
        for (const auto& file : IncrementalCore::_iter_files(folder, false, std::nullopt)) {
            diff.candidates.push_back({file.path, name, file.rel_path});
        }
    }
    const double walk = seconds_since(start);
    const Options options{.parent_dir = parent, .output_dir = output, .preserve_structure = !flat};
    const auto plan_start = std::chrono::steady_clock::now();
    const CopyPlan plan = IncrementalCore::build_copy_plan(options, diff);
    const double planning = seconds_since(plan_start);
    const auto execute_start = std::chrono::steady_clock::now();
    const auto finals = execute(plan, jobs);
    const double execute = seconds_since(execute_start);
    // total_s is read from the first start while the line is being printed, so it comes out
    // slightly above the sum of the three phases.
    std::printf("jobs=%u files=%zu walk_s=%.3f plan_s=%.3f execute_s=%.3f total_s=%.3f\n", jobs,
                finals.size(), walk, planning, execute, seconds_since(start));
    return 0;
}

// Plans `count` candidates in each of four cases. The source paths are only made-up text; nothing
// here creates the files.
int plan(std::size_t count, const std::string& output) {
    struct Kind {
        const char* label;
        bool preserve;
        bool same_name;
    };
    // The cases cross keeping the folder structure with flattening it, and distinct names with one
    // shared name, so the cost of name clashes can be told from the cost of the layout.
    for (const Kind kind :
         {Kind{"preserve_distinct", true, false}, Kind{"preserve_same", true, true},
          Kind{"flat_distinct", false, false}, Kind{"flat_same", false, true}}) {
        DiffResult diff;
        diff.candidates.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string name =
                kind.same_name ? "IMG.jpg" : "IMG_" + std::to_string(i) + ".jpg";
            const std::string folder = "dump_" + std::to_string(i % 20);
            // With distinct names, i = 123 gives folder dump_3 and rel d23/IMG_123.jpg, so the
            // source is /src/dump_3/d23/IMG_123.jpg. With the shared name it gives
            // /src/dump_3/IMG.jpg, the same path as i = 3, so at most 20 different sources exist
            // however large `count` is.
            const std::string rel =
                kind.same_name ? name : "d" + std::to_string(i % 100) + "/" + name;
            std::string source = "/src/" + folder;
            source += '/';
            source += rel;
            diff.candidates.push_back({std::move(source), folder, rel});
        }
        const Options options{
            .parent_dir = "/src", .output_dir = output, .preserve_structure = kind.preserve};
        // The clock starts once the candidates are built, and it is read while `result` is still
        // alive, so neither building the input nor freeing the plan is counted.
        const auto start = std::chrono::steady_clock::now();
        const CopyPlan result = IncrementalCore::build_copy_plan(options, diff);
        std::printf("plan_%s items=%zu seconds=%.3f\n", kind.label, result.items.size(),
                    seconds_since(start));
    }
    return 0;
}

}  // namespace

// Exit status is 0 after a finished benchmark, 1 when an exception ends it and 2 when the
// arguments don't fit.
int main(int argc, char** argv) {
    try {
        const std::string_view mode = argc > 1 ? argv[1] : "";
        if (mode == "copy" && argc >= 4) {
            bool flat = false;
            unsigned jobs = quelvar::default_copy_jobs();
            bool understood = true;
            for (int i = 4; i < argc; ++i) {
                const std::string_view arg = argv[i];
                if (arg == "--flat") {
                    flat = true;
                } else if (arg == "--jobs" && i + 1 < argc) {
                    // Stepping `i` here consumes the number, so the loop doesn't take it for an
                    // option.
                    jobs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
                } else {
                    understood = false;
                }
            }
            // After an unknown option control falls through to the usage text, since the mode
            // cannot also be "plan".
            if (understood) return copy(argv[2], argv[3], flat, jobs);
        }
        if (mode == "plan" && argc == 4) return plan(std::strtoull(argv[2], nullptr, 10), argv[3]);
        std::fprintf(
            stderr,
            "usage: bench_copy copy PARENT OUTPUT [--flat] [--jobs N] | plan COUNT OUTPUT\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_copy: %s\n", e.what());
        return 1;
    }
}
