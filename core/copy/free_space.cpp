#include "core/copy/free_space.hpp"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <optional>
#include <vector>

#include "core/options.hpp"
#include "core/ordered_jobs.hpp"
#include "core/paths.hpp"
#include "core/platform/entries.hpp"
#include "core/platform/platform.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// Files whose sizes one thread reads at a time, at most.
constexpr std::size_t MAX_BATCH = 64;

// The output folder need not exist yet; its disk is the disk of the nearest folder above.
fs::path nearest_existing(fs::path folder) {
    while (!platform::exists(folder) && folder.has_relative_path()) folder = folder.parent_path();
    return folder;
}

}  // namespace

SourceSizes check_free_space(const CopyPlan& plan, const RunLayout& layout, unsigned jobs) {
    SourceSizes sizes;
    if (plan.items.empty()) return sizes;
    sizes.moved.assign(plan.items.size(), 0);
    std::vector<std::uint64_t> file_sizes(plan.items.size(), 0);
    const fs::path disk = nearest_existing(layout.output_dir);
    const std::optional<std::uint64_t> output_device = platform::device_of(disk);
    const bool clones = output_device && platform::clones_within(disk);
    // On a share each file's size is a round trip or more: several are asked at once, each
    // thread adding up its own. On a local disk a size costs less than handing one item to a
    // thread, so the threads take the files in batches, small enough that every thread still
    // gets several.
    const std::size_t count = plan.items.size();
    const std::size_t threads = std::max(jobs, 1U);
    const std::size_t batch = std::clamp<std::size_t>(count / (4 * threads), 1, MAX_BATCH);
    std::vector<std::uint64_t> needed_by(threads, 0);
    run_jobs_in_order((count + batch - 1) / batch, jobs, {},
                      [&](std::size_t batch_number, unsigned worker) {
                          const std::size_t end = std::min(count, (batch_number + 1) * batch);
                          for (std::size_t i = batch_number * batch; i < end; ++i) {
                              const std::optional<platform::FileSpace> space =
                                  platform::file_space(to_path(plan.items[i].src));
                              if (!space) continue;
                              sizes.moved[i] = space->bytes;
                              file_sizes[i] = space->size;
                              if (clones && space->device == *output_device) continue;
                              needed_by[worker] += space->bytes;
                          }
                      },
                      [](std::size_t) {});
    const std::uint64_t needed =
        std::accumulate(needed_by.begin(), needed_by.end(), std::uint64_t{0});
    const std::uint64_t available = platform::available_bytes(disk);
    if (needed > available) {
        throw ValueError("输出目录空间不足：需要 " + format_size(needed) + "，可用 " +
                         format_size(available));
    }
    sizes.total_size = std::accumulate(file_sizes.begin(), file_sizes.end(), std::uint64_t{0});
    return sizes;
}

}  // namespace quelvar
