// Times what skipping the files an output folder already holds costs a run: reading the
// earlier manifests, and checking the copies they name. Prints "key=value" lines.
//
//   bench_held_copies WORK [ROWS] [MANIFESTS] [FILES]
//
// In the empty or new folder WORK: an output folder whose run records hold MANIFESTS
// manifests (default 10) of ROWS rows in all (default 1,000,000), every row naming a
// candidate, as a second run over the same tree meets them; reading them is timed with
// candidates that all match and with candidates that match none. Then FILES real sources
// with true copies (default 20,000) are checked whole, as a run checks them.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "core/record/earlier_manifests.hpp"
#include "core/run_layout.hpp"
#include "core/scan/held_copies.hpp"

namespace fs = std::filesystem;
using quelvar::Candidate;

namespace {

constexpr int ROUNDS = 3;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A candidate of a photo tree, numbered `i`, below `parent`.
Candidate photo(const std::string& parent, std::size_t i) {
    const std::string folder = "2024-" + std::to_string(1 + i % 12);
    const std::string rel = "DCIM/" + std::to_string(100 + i / 9999) + "CANON/IMG_" +
                            std::to_string(i % 9999) + "_" + std::to_string(i) + ".JPG";
    return {parent + "/" + folder + "/" + rel, folder, rel};
}

// Writes the manifests of run records into `output`: `rows` rows over `manifests` files, row
// i naming candidates[i] and a copy of it below `output`.
void write_manifests(const fs::path& output, const std::vector<Candidate>& candidates,
                     std::size_t manifests) {
    const std::string out = quelvar::path_text(output);
    const std::size_t per_file = (candidates.size() + manifests - 1) / manifests;
    for (std::size_t m = 0; m < manifests; ++m) {
        // Where a finished run leaves its manifest's copy, as the reader looks for it.
        const quelvar::RunLayout layout =
            quelvar::run_layout(output, "202401" + std::to_string(10 + m) + "_000000");
        fs::create_directories(layout.run_dir);
        std::ofstream file(layout.run_dir / quelvar::to_path(quelvar::MANIFEST_COPY_FILE_NAME),
                           std::ios::binary);
        std::string text =
            "\xEF\xBB\xBF"
            "compare_mode,parent_dir,selected_latest,selected_baseline,selected_compare,"
            "source_folder,rel_path,source_path,dest_path\r\n";
        for (std::size_t i = m * per_file; i < std::min(candidates.size(), (m + 1) * per_file);
             ++i) {
            const Candidate& c = candidates[i];
            text += "unique_name,/data/照片备份,,,," + c.source_folder + "," + c.rel_path + "," +
                    c.source_path + "," + out + "/" + c.source_folder + "/" + c.rel_path + "\r\n";
        }
        file << text;
    }
}

// The best wall time of a few rounds; `cpu` gets that round's processor time, which tells a
// machine that other work keeps busy.
double best_read(const fs::path& output, const std::vector<Candidate>& candidates,
                 std::size_t& kept, std::uint64_t& unreadable, double& cpu) {
    double best = 1e9;
    for (int round = 0; round < ROUNDS; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpu_start = std::clock();
        const quelvar::RecordedCopies read =
            quelvar::read_recorded_copies(quelvar::earlier_manifests(output), candidates);
        const double wall = seconds_since(start);
        if (wall < best) {
            best = wall;
            cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
        }
        kept = read.copies.size();
        unreadable = read.unreadable_manifests;
    }
    return best;
}

int run(const fs::path& work, std::size_t rows, std::size_t manifests, std::size_t files) {
    // Reading: manifests of `rows` rows, candidates that all match them, then none.
    const fs::path output = quelvar::resolve_path(work / "out");
    std::vector<Candidate> candidates;
    candidates.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) candidates.push_back(photo("/data/照片备份", i));
    write_manifests(output, candidates, manifests);
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(output)) {
        if (entry.is_regular_file()) bytes += entry.file_size();
    }
    std::size_t kept = 0;
    std::uint64_t unreadable = 0;
    double cpu = 0;
    const double all_match = best_read(output, candidates, kept, unreadable, cpu);
    std::printf(
        "rows=%zu manifests=%zu manifest_mb=%.1f read_all_match_s=%.3f cpu_s=%.3f "
        "kept=%zu unreadable=%llu\n",
        rows, manifests, static_cast<double>(bytes) / 1e6, all_match, cpu, kept,
        static_cast<unsigned long long>(unreadable));
    for (Candidate& candidate : candidates) candidate.source_path += ".other";
    const double none_match = best_read(output, candidates, kept, unreadable, cpu);
    std::printf("read_none_match_s=%.3f cpu_s=%.3f kept=%zu\n", none_match, cpu, kept);
    fs::remove_all(output);

    // Checking: real sources, each with a true copy in the output folder.
    const fs::path parent = quelvar::resolve_path(work / "parent");
    const fs::path checked = quelvar::resolve_path(work / "checked");
    candidates.clear();
    for (std::size_t i = 0; i < files; ++i) {
        Candidate c = photo(quelvar::path_text(parent), i);
        for (const fs::path& path : {quelvar::to_path(c.source_path),
                                     checked / c.source_folder / quelvar::to_path(c.rel_path)}) {
            fs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << "photo";
            fs::last_write_time(path, fs::file_time_type(std::chrono::seconds(1'700'000'000)));
        }
        candidates.push_back(std::move(c));
    }
    write_manifests(checked, candidates, 1);
    double best = 1e9;
    std::size_t held = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        const auto start = std::chrono::steady_clock::now();
        held = quelvar::find_held_copies(checked, candidates).copies.size();
        best = std::min(best, seconds_since(start));
    }
    std::printf("files=%zu held=%zu find_held_s=%.3f per_file_us=%.2f\n", files, held, best,
                files == 0 ? 0.0 : best * 1e6 / static_cast<double>(files));
    fs::remove_all(parent);
    fs::remove_all(checked);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_held_copies WORK [ROWS] [MANIFESTS] [FILES]\n");
        return 2;
    }
    try {
        const auto number = [&](int i, std::size_t fallback) {
            return argc > i ? static_cast<std::size_t>(std::strtoull(argv[i], nullptr, 10))
                            : fallback;
        };
        return run(argv[1], number(2, 1'000'000), number(3, 10), number(4, 20'000));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_held_copies: %s\n", error.what());
        return 1;
    }
}
