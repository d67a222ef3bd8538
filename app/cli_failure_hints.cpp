/*
 * Chooses extra lines for a failed run by comparing its message with the known ones about missing
 * or invalid subfolder names. On a match, the subfolders are looked up from the run's options and
 * worded by the helpers: one line names the option at fault, another lists the names there are.
 * Other messages yield no lines.
 */
#include "app/cli_failure_hints.hpp"

#include <cstddef>

#include "core/scan/diff_messages.hpp"
#include "runner/subfolder_names.hpp"

namespace quelvar::cli {
namespace {

// A parent of thousands of subfolders is not listed whole.
constexpr std::size_t NAMES_SHOWN = 20;

std::string subfolders_line(const SubfolderNames& listing) {
    if (listing.names.empty()) return listing.parent + " 中没有可比较的子文件夹。";
    std::string line = listing.parent + " 中的子文件夹：";
    for (std::size_t i = 0; i < listing.names.size() && i < NAMES_SHOWN; ++i) {
        if (i > 0) line += "、";
        line += listing.names[i];
    }
    // The total appears only past the limit: 25 names give the first 20 and then “等 25 个”, while
    // exactly 20 are listed without it.
    if (listing.names.size() > NAMES_SHOWN) {
        line += " 等 " + std::to_string(listing.names.size()) + " 个";
    }
    return line;
}

// "“2024-13”不是 /data/交付 中的子文件夹（--compare）。"
std::string not_a_subfolder_line(std::string_view name, const SubfolderNames& listing,
                                 std::string_view option) {
    return "“" + std::string(name) + "”不是 " + listing.parent + " 中的子文件夹（" +
           std::string(option) + "）。";
}

}  // namespace

std::vector<std::string> failure_hints(const Options& options, std::string_view error) {
    // The whole text is compared, so the message has to arrive unaltered, without the prefix that
    // show_done prints before it.
    if (error == DiffMessage::NAMES_MISSING) {
        return {"请用 --baseline NAME 与 --compare NAME 给出基准与对比子文件夹的名称。",
                subfolders_line(compared_subfolder_names(options))};
    }
    if (error == DiffMessage::BASELINE_INVALID) {
        // Looked up once, so both lines speak of the same listing.
        const SubfolderNames listing = compared_subfolder_names(options);
        return {not_a_subfolder_line(options.baseline_folder, listing, "--baseline"),
                subfolders_line(listing)};
    }
    if (error == DiffMessage::COMPARE_INVALID) {
        const SubfolderNames listing = compared_subfolder_names(options);
        return {not_a_subfolder_line(options.compare_folder, listing, "--compare"),
                subfolders_line(listing)};
    }
    if (error == DiffMessage::LATEST_INVALID) {
        const SubfolderNames listing = compared_subfolder_names(options);
        return {not_a_subfolder_line(options.latest_folder, listing, "--latest"),
                subfolders_line(listing)};
    }
    // The caller loops over the result, so an empty one adds nothing to standard error.
    return {};
}

}  // namespace quelvar::cli
