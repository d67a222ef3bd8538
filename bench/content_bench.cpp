// Times what judging files by content costs: hashing files, and the hash cache that spares a
// second run the reading. Prints "key=value" lines; bench/content.sh runs it beside xxh128sum.
//
//   bench_content hash ROUNDS FILE...
//       hashes the FILEs one after another on one thread, ROUNDS times; the best round's wall
//       and CPU seconds
//   bench_content cache WORK [ENTRIES] [THREADS]
//       in the empty or new folder WORK: stores ENTRIES made-up entries (default 500,000) in a
//       new cache, then looks each up, in the order of their ids as a walk meets a folder's
//       files and in a random order, on one thread and on THREADS (default 4); lookups per
//       second, the CPU seconds of all lookups, and the cache's size on disk
//   bench_content tree WORK ROOT [THREADS]
//       the same with the real identities of the files below ROOT, looked up in the order a
//       walk meets them

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/content/hash_cache.hpp"

namespace fs = std::filesystem;
using quelvar::ContentHash;
using quelvar::HashCache;
using quelvar::platform::FileStatus;

namespace {

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int hash_files(int rounds, const std::vector<fs::path>& files) {
    double best_wall = 1e100;
    double best_cpu = 1e100;
    std::uint64_t bytes = 0;
    ContentHash all{};
    for (int round = 0; round < rounds; ++round) {
        bytes = 0;
        const double wall = now_seconds();
        const double cpu = cpu_seconds();
        for (const fs::path& file : files) {
            const ContentHash hash =
                quelvar::hash_file(file, {}, [&](std::uint64_t read) { bytes += read; });
            all.low ^= hash.low;
        }
        best_wall = std::min(best_wall, now_seconds() - wall);
        best_cpu = std::min(best_cpu, cpu_seconds() - cpu);
    }
    std::printf("files=%zu\nbytes=%llu\nwall_s=%.3f\ncpu_s=%.3f\ngib_per_s=%.2f\nxor=%llx\n",
                files.size(), static_cast<unsigned long long>(bytes), best_wall, best_cpu,
                static_cast<double>(bytes) / best_wall / (1 << 30),
                static_cast<unsigned long long>(all.low));
    return 0;
}

// A file of a photo tree: ids of one volume, a little apart, as a file system hands them out.
FileStatus entry(std::uint64_t i) {
    FileStatus status;
    status.size = 2'000'000 + i * 37 % 1'000'000;
    status.mtime_ns = 1'600'000'000'000'000'000 + static_cast<std::int64_t>(i) * 1'000'003;
    status.ctime_ns = status.mtime_ns + 1'000;
    status.device = 2049;
    status.file_id = {0, 1'000'000 + i * 3};
    status.identified = true;
    return status;
}

// Looks up `order` on `threads` threads, each a share of it; lookups per second and CPU.
void time_lookups(HashCache& cache, const std::vector<FileStatus>& statuses,
                  const std::vector<std::uint64_t>& order, unsigned threads, const char* name) {
    std::atomic<std::uint64_t> hits{0};
    const double wall = now_seconds();
    const double cpu = cpu_seconds();
    std::vector<std::thread> workers;
    const std::size_t share = (order.size() + threads - 1) / threads;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::uint64_t found = 0;
            const std::size_t end = std::min(order.size(), (t + 1) * share);
            for (std::size_t i = t * share; i < end; ++i)
                found += cache.lookup(statuses[order[i]]).has_value() ? 1 : 0;
            hits += found;
        });
    }
    for (std::thread& worker : workers) worker.join();
    const double seconds = now_seconds() - wall;
    std::printf("%s_threads=%u\n%s_lookups_per_s=%.0f\n%s_cpu_s=%.3f\n%s_hits=%llu\n", name,
                threads, name, static_cast<double>(order.size()) / seconds, name,
                cpu_seconds() - cpu, name, static_cast<unsigned long long>(hits.load()));
}

int time_cache(const fs::path& work, const std::vector<FileStatus>& statuses, unsigned threads) {
    fs::create_directories(work);
    HashCache cache(work);
    if (!cache.usable()) {
        std::fprintf(stderr, "no cache in %s\n", work.c_str());
        return 1;
    }
    const std::uint64_t entries = statuses.size();
    const double wall = now_seconds();
    for (std::uint64_t i = 0; i < entries; ++i)
        cache.store(statuses[i], quelvar::hash_bytes(std::to_string(i)));
    cache.flush();
    std::printf("entries=%llu\nstores_per_s=%.0f\n", static_cast<unsigned long long>(entries),
                static_cast<double>(entries) / (now_seconds() - wall));

    std::vector<std::uint64_t> order(entries);
    for (std::uint64_t i = 0; i < entries; ++i) order[i] = i;
    // The first round warms the connections and the page cache.
    time_lookups(cache, statuses, order, 1, "warmup");
    time_lookups(cache, statuses, order, 1, "walk_order_1");
    time_lookups(cache, statuses, order, threads, "walk_order_n");
    std::shuffle(order.begin(), order.end(), std::mt19937_64(1));
    time_lookups(cache, statuses, order, 1, "random_order_1");
    time_lookups(cache, statuses, order, threads, "random_order_n");
    cache.close();
    std::uintmax_t size = 0;
    for (const auto& file : fs::directory_iterator(work))
        if (file.path().filename().string().rfind(HashCache::FILE_NAME, 0) == 0)
            size += file.file_size();
    std::printf("bytes_on_disk=%llu\nbytes_per_entry=%.1f\n", static_cast<unsigned long long>(size),
                static_cast<double>(size) / static_cast<double>(entries));
    return 0;
}

std::vector<FileStatus> made_up(std::uint64_t entries) {
    std::vector<FileStatus> statuses;
    for (std::uint64_t i = 0; i < entries; ++i) statuses.push_back(entry(i));
    return statuses;
}

// The files below `root` in the order a walk lists them, with their identities.
std::vector<FileStatus> walked(const fs::path& root) {
    std::vector<FileStatus> statuses;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; it != end; it.increment(error)) {
        if (error || !it->is_regular_file(error)) continue;
        const FileStatus status = quelvar::platform::full_file_status(it->path().native());
        if (status.identified) statuses.push_back(status);
    }
    return statuses;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 3 && args[0] == "hash")
        return hash_files(std::atoi(args[1].c_str()), {args.begin() + 2, args.end()});
    if (args.size() >= 2 && args[0] == "cache") {
        return time_cache(args[1], made_up(args.size() > 2 ? std::stoull(args[2]) : 500'000),
                          args.size() > 3 ? static_cast<unsigned>(std::stoul(args[3])) : 4);
    }
    if (args.size() >= 3 && args[0] == "tree") {
        return time_cache(args[1], walked(args[2]),
                          args.size() > 3 ? static_cast<unsigned>(std::stoul(args[3])) : 4);
    }
    std::fprintf(stderr,
                 "usage: bench_content hash ROUNDS FILE... | bench_content cache WORK "
                 "[ENTRIES] [THREADS] | bench_content tree WORK ROOT [THREADS]\n");
    return 2;
}
