/*
 * Adds up the bytes a plan's sources would newly take on the output disk and throws ValueError
 * when that exceeds what is available. The disk is judged by the nearest existing folder, and both
 * totals appear in the message as rounded sizes.
 */
#include "core/free_space.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "core/options.hpp"
#include "core/paths.hpp"
#include "core/platform/platform.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// The output folder need not exist yet; its disk is the disk of the nearest folder above.
fs::path nearest_existing(fs::path folder) {
    // With an error code `exists` does not throw, so a folder that cannot be tested is climbed
    // past like an absent one.
    std::error_code ec;
    while (!fs::exists(folder, ec) && folder.has_relative_path()) folder = folder.parent_path();
    return folder;
}

}  // namespace

std::string format_size(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    constexpr std::array<const char*, 4> UNITS = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Rounded as printed, so that 1023.96 KB reads "1.0 MB" rather than "1024.0 KB".
    while (value >= 1023.95 && unit + 1 < UNITS.size()) {
        // TB is the last unit, so 2^50 bytes end as "1024.0 TB".
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, UNITS[unit]);
    return text;
}

void check_free_space(const CopyPlan& plan, const RunLayout& layout) {
    if (plan.items.empty()) return;
    const fs::path disk = nearest_existing(layout.output_dir);
    const std::optional<std::uint64_t> output_device = platform::device_of(disk);
    const bool clones = output_device && platform::clones_within(disk);
    std::uint64_t needed = 0;
    for (const CopyPlanItem& item : plan.items) {
        const std::optional<platform::FileSpace> space = platform::file_space(to_path(item.src));
        // A source without space data adds nothing, nor does one on the output's own device when
        // that clones; `clones` being true implies `output_device` holds a value.
        if (!space || (clones && space->device == *output_device)) continue;
        needed += space->bytes;
    }
    const std::uint64_t available = platform::available_bytes(disk);
    if (needed > available) {
        throw ValueError("输出目录空间不足：需要 " + format_size(needed) + "，可用 " +
                         format_size(available));
    }
}

}  // namespace quelvar
