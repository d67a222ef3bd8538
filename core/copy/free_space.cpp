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
    // thread adding up its own.
    std::vector<std::uint64_t> needed_by(std::max(jobs, 1U), 0);
    run_jobs_in_order(
        plan.items.size(), jobs, {},
        [&](std::size_t i, unsigned worker) {
            const std::optional<platform::FileSpace> space =
                platform::file_space(to_path(plan.items[i].src));
            if (!space) return;
            sizes.moved[i] = space->bytes;
            file_sizes[i] = space->size;
            if (clones && space->device == *output_device) return;
            needed_by[worker] += space->bytes;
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
