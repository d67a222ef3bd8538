// Times one compute_diff over a parent folder and reports it with the process's peak memory.
// One process per measured mode, so the peak belongs to that mode alone.
//
//   bench_scan PARENT MODE [BASELINE COMPARE]
//
// Prints one line: seconds=S candidates=N total_files=N peak_rss_kib=N threads=N
//
// Environment:
//   QUELVAR_SCAN_THREADS  walking threads (default: the Core's own choice)
//   STOP_AFTER_MS         request a stop this long after the start and print, instead, how
//                         long the scan took to end after the request (stop_latency=S)
//   BENCH_MATCH           the matching: name (default), name+content or content
//   BENCH_CACHE           a folder for the hash cache when matching by content (default: no
//                         cache, every file that needs it is read)
//
// Then result_kib=N: what the candidates found hold themselves, so that the memory a way of
// matching costs can be told from the memory of a longer result. Matching by content also
// prints content_files=N content_bytes=N cached_files=N.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.hpp"
#include "core/content/hash_cache.hpp"
#include "core/incremental_core.hpp"
#include "core/paths.hpp"
#include "core/scan/compute_diff.hpp"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: bench_scan PARENT MODE [BASELINE COMPARE]\n"
                 "  MODE: unique_name | latest_vs_history | baseline_vs_compare\n");
    return 2;
}

unsigned env_number(const char* name, unsigned fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? static_cast<unsigned>(std::stoul(text)) : fallback;
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}

// The bytes the allocator gives the candidates: their records, and a block for each text too
// long to be kept in its string (more than 15 bytes in libstdc++; glibc's blocks are the text,
// its end and 8 bytes of its own, in steps of 16, at least 32).
std::size_t candidate_bytes(const std::vector<quelvar::Candidate>& candidates) {
    const auto block = [](const std::string& text) -> std::size_t {
        if (text.capacity() <= 15) return 0;
        return std::max<std::size_t>(32, (text.capacity() + 1 + 8 + 15) / 16 * 16);
    };
    std::size_t bytes = candidates.capacity() * sizeof(quelvar::Candidate);
    for (const quelvar::Candidate& candidate : candidates) {
        bytes += block(candidate.source_path) + block(candidate.source_folder) +
                 block(candidate.rel_path);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) return usage();
    const std::string parent = argv[1];
    const std::string mode = argv[2];
    if (mode == quelvar::CompareMode::BASELINE_VS_COMPARE && argc != 5) return usage();

    // compute_diff writes nothing; the output folder only has to lie outside the folders it
    // reads, which the folder holding the parent always does.
    const std::string output = quelvar::path_text(quelvar::resolve_user_path(parent).parent_path());
    const quelvar::Options options{
        .parent_dir = parent,
        .output_dir = output,
        .compare_mode = mode,
        .baseline_folder = argc == 5 ? argv[3] : "",
        .compare_folder = argc == 5 ? argv[4] : "",
        .match = std::getenv("BENCH_MATCH") != nullptr ? std::getenv("BENCH_MATCH") : "name",
    };
    std::optional<quelvar::HashCache> cache;
    quelvar::ContentReading reading;
    if (const char* folder = std::getenv("BENCH_CACHE"); folder != nullptr && *folder != '\0') {
        cache.emplace(folder, quelvar::Clock{});
        reading.cache = &*cache;
    }

    const unsigned threads = env_number("QUELVAR_SCAN_THREADS", quelvar::default_scan_threads());
    const unsigned stop_after_ms = env_number("STOP_AFTER_MS", 0);
    try {
        using Clock = std::chrono::steady_clock;
        if (stop_after_ms > 0) {
            std::atomic<bool> stop = false;
            Clock::time_point requested;
            std::thread stopper([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(stop_after_ms));
                requested = Clock::now();
                stop.store(true);
            });
            bool cancelled = false;
            try {
                quelvar::compute_diff_on_threads(
                    options, [&stop] { return stop.load(); }, threads);
            } catch (const quelvar::CancelledError&) {
                cancelled = true;
            }
            const auto ended = Clock::now();
            stopper.join();
            if (!cancelled) {
                std::printf("finished before the stop\n");
                return 0;
            }
            const std::chrono::duration<double> latency = ended - requested;
            std::printf("stop_latency=%.4f threads=%u\n", latency.count(), threads);
            return 0;
        }
        const auto start = Clock::now();
        const quelvar::DiffResult result = quelvar::compute_diff_on_threads(
            options, {}, threads, 0, quelvar::ListAhead::when_slow, reading);
        if (cache) cache->close();
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        std::printf("seconds=%.3f candidates=%zu total_files=%llu peak_rss_kib=%ld threads=%u\n",
                    elapsed.count(), result.candidates.size(),
                    static_cast<unsigned long long>(result.total_files), peak_rss_kib(), threads);
        std::printf("result_kib=%zu\n", candidate_bytes(result.candidates) / 1024);
        if (options.match != quelvar::MatchMode::NAME) {
            std::printf("content_files=%llu content_bytes=%llu cached_files=%llu\n",
                        static_cast<unsigned long long>(result.content_files),
                        static_cast<unsigned long long>(result.content_bytes),
                        static_cast<unsigned long long>(result.cached_contents));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_scan: %s\n", error.what());
        return 1;
    }
    return 0;
}
