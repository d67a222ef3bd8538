// Times one compute_diff over a parent folder and reports it with the process's peak memory.
// One process per measured mode, so the peak belongs to that mode alone.
//
//   bench_scan PARENT MODE [BASELINE COMPARE]
//
// Prints one line: seconds=S candidates=N total_files=N peak_rss_kib=N

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "core/incremental_core.hpp"
#include "core/paths.hpp"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: bench_scan PARENT MODE [BASELINE COMPARE]\n"
                 "  MODE: unique_name | latest_vs_history | baseline_vs_compare\n");
    return 2;
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) return usage();
    const std::string parent = argv[1];
    const std::string mode = argv[2];
    if (mode == quelvar::CompareMode::BASELINE_VS_COMPARE && argc != 5) return usage();

    // compute_diff writes nothing; the output folder only has to lie outside the folders it
    // reads, which the folder holding the parent always does.
    const std::string output = quelvar::path_text(
        quelvar::resolve_user_path(parent).parent_path());
    const quelvar::Options options{
        .parent_dir = parent,
        .output_dir = output,
        .compare_mode = mode,
        .baseline_folder = argc == 5 ? argv[3] : "",
        .compare_folder = argc == 5 ? argv[4] : "",
    };

    try {
        const auto start = std::chrono::steady_clock::now();
        const quelvar::DiffResult result = quelvar::IncrementalCore::compute_diff(options);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        std::printf("seconds=%.3f candidates=%zu total_files=%llu peak_rss_kib=%ld\n",
                    elapsed.count(), result.candidates.size(),
                    static_cast<unsigned long long>(result.total_files), peak_rss_kib());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_scan: %s\n", error.what());
        return 1;
    }
    return 0;
}
