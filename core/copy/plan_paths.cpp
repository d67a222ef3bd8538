/*
 * Turns a plan's destinations into names relative to its staging folder, refusing plans whose
 * paths would lead elsewhere. layout_of first proves that the plan's staging folder is the one
 * derived from its output folder and run id, then passes each item through
 * relative_destination_text. A broken rule ends in the FileError thrown by refuse, so no partial
 * layout is returned.
 */
#include "core/copy/plan_paths.hpp"

#include <system_error>

#include "core/paths.hpp"
#include "core/platform/entries.hpp"
#include "core/platform/file_error.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/paths.hpp"
#include "core/run_layout.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

[[noreturn]] void refuse(FileOperation what, const fs::path& path, const fs::path& folder) {
    throw FileError(what, path, folder, std::make_error_code(std::errc::invalid_argument));
}

// Path equality alone would overlook a doubled separator, so the texts are compared. "/out/../x"
// fails, as it normalises to "/x".
bool is_normal_absolute(const fs::path& path) {
    return path.is_absolute() && path_text(path) == path_text(path.lexically_normal());
}

}  // namespace

std::string_view relative_destination_text(const CopyPlan& plan, const CopyPlanItem& item) {
    const std::string_view staging = plan.staging_dir;
    const std::string_view dst = item.dst;
    // The size test keeps the index below in range. With staging "/o/s", "/o/s/" is too short and
    // "/o/sx/a" has no separator at index 4, so a shared prefix is not enough.
    if (staging.empty() || dst.size() <= staging.size() + 1 || !dst.starts_with(staging) ||
        !is_path_separator(dst[staging.size()])) {
        refuse(FileOperation::outside_staging, to_path(dst), to_path(staging));
    }
    const std::string_view rest = dst.substr(staging.size() + 1);
    std::size_t start = 0;
    // The <= lets the empty component after a trailing separator be checked too: for "a/", start
    // reaches 2, the size of rest.
    while (start <= rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && !is_path_separator(rest[end])) ++end;
        if (!is_plain_component(rest.substr(start, end - start))) {
            refuse(FileOperation::outside_staging, to_path(dst), to_path(staging));
        }
        start = end + 1;
    }
    return rest;
}

fs::path relative_destination(const CopyPlan& plan, const CopyPlanItem& item) {
    return to_path(relative_destination_text(plan, item));
}

RunLayout layout_of(const CopyPlan& plan) {
    RunLayout layout = run_layout(to_path(plan.output_dir), plan.run_id);
    const fs::path staging = to_path(plan.staging_dir);
    // The staging folder is deleted whole before and after the copy, so it must be nothing
    // but a staging folder of this output folder.
    if (!is_normal_absolute(layout.output_dir) || !is_normal_absolute(staging) ||
        path_text(staging) != path_text(layout.staging_dir) ||
        path_text(staging.filename()) != staging_folder_name(plan.run_id) ||
        !is_plain_component(path_text(staging.filename()))) {
        refuse(FileOperation::staging_not_of_output, staging, layout.output_dir);
    }
    layout.destinations.reserve(plan.items.size());
    for (const CopyPlanItem& item : plan.items) {
        layout.destinations.push_back(relative_destination_text(plan, item));
    }
    return layout;
}

}  // namespace quelvar
