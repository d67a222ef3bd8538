#include "core/copy/copy_plan.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/copy/plan_paths.hpp"
#include "core/name_key.hpp"
#include "core/numbered_name.hpp"
#include "core/paths.hpp"
#include "core/platform/file_error.hpp"
#include "core/run_id.hpp"
#include "core/run_layout.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

[[noreturn]] void refuse_name(const std::string& name, const fs::path& staging) {
    throw FileError(FileOperation::name_outside_staging, to_path(name), staging,
                    std::make_error_code(std::errc::invalid_argument));
}

// The planning state of one call: the destinations taken so far and where each numbering
// sequence stopped.
class Planner {
public:
    Planner(const fs::path& output, const fs::path& staging, std::string_view run_id,
            std::size_t items)
        : output_prefix_(folder_prefix(output)), staging_prefix_(folder_prefix(staging)) {
        used_relpaths_.reserve(items);
        // The run's own records come after the copies: a copy planned at one of their names
        // would be replaced by a record (or stop it from being written), so those names count
        // as taken from the start.
        for (const std::string& rel : record_paths(run_id))
            used_relpaths_.insert(destination_key(rel));
    }

    std::string preserve_destination(const Candidate& candidate) {
        std::string rel = candidate.source_folder;
        rel.push_back('/');
        rel.append(candidate.rel_path);
        check_components(rel);
        std::string key = destination_key(rel);
        if (used_relpaths_.contains(key)) {
            rel = first_free_numbered(rel, unplanned(key), next_number(rel));
        }
        used_relpaths_.insert(std::move(key));
        return rel;
    }

    std::string flat_destination(const Candidate& candidate) {
        const std::string base = path_text(to_path(candidate.source_path).filename());
        check_components(base);
        const auto not_in_output = [this](const std::string& name) {
            return !entry_exists(output_prefix_ + name);
        };
        std::string name = first_free_name(base, not_in_output);
        std::string key = destination_key(name);
        if (used_relpaths_.contains(key)) {
            // The in-plan numbering starts from the name the output folder left free, which
            // may carry a number already.
            name = first_free_numbered(
                name,
                [&](const std::string& numbered) {
                    return unplanned(key)(numbered) && not_in_output(numbered);
                },
                next_number(name));
        }
        used_relpaths_.insert(std::move(key));
        return name;
    }

    // The staging folder joined with `rel`; the components are plain names, so the result
    // is already in normal form.
    std::string staged_path(const std::string& rel) const {
        std::string path = staging_prefix_;
        append_native(path, rel);
        return path;
    }

private:
    // Every component must be a plain name, so that joining cannot leave the staging
    // folder (or, at commit, the output folder).
    void check_components(std::string_view rel) const {
        std::size_t start = 0;
        while (start <= rel.size()) {
            auto end = rel.find('/', start);
            if (end == std::string_view::npos) end = rel.size();
            if (!is_plain_component(rel.substr(start, end - start))) {
                refuse_name(std::string(rel), to_path(staging_prefix_).parent_path());
            }
            start = end + 1;
        }
    }

    // Accepts a name no item was planned at yet, leaving its key in `key`.
    std::function<bool(const std::string&)> unplanned(std::string& key) const {
        return [this, &key](const std::string& name) {
            key = destination_key(name);
            return !used_relpaths_.contains(key);
        };
    }

    // Where the numbering of `rel`'s sequence resumes: the numbers before were planned or
    // taken, and planned names stay planned, so a run of many equal names costs a test per
    // name rather than per pair.
    std::uint64_t& next_number(const std::string& rel) {
        return next_number_.try_emplace(NumberedName(rel).sequence_key(), 1).first->second;
    }

    static std::string folder_prefix(const fs::path& folder) {
        std::string prefix = path_text(folder);
        if (prefix.empty() || prefix.back() != static_cast<char>(fs::path::preferred_separator)) {
            prefix.push_back(static_cast<char>(fs::path::preferred_separator));
        }
        return prefix;
    }

    std::string output_prefix_;   // the output folder's text ending in a separator
    std::string staging_prefix_;  // the staging folder's text ending in a separator
    std::unordered_set<std::string> used_relpaths_;
    std::unordered_map<std::string, std::uint64_t> next_number_;
};

}  // namespace

CopyPlan build_copy_plan(const Options& options, const DiffResult& diff,
                         const StopPredicate& should_stop, const Clock& clock) {
    const fs::path output = resolve_user_path(options.output_dir);
    std::string run_id = take_run_id(output, clock);
    const fs::path staging = run_layout(output, run_id).staging_dir;

    Planner planner(output, staging, run_id, diff.candidates.size());
    std::vector<CopyPlanItem> items;
    items.reserve(diff.candidates.size());
    for (const Candidate& candidate : diff.candidates) {
        if (should_stop && should_stop()) throw CancelledError();
        const std::string rel = options.preserve_structure ? planner.preserve_destination(candidate)
                                                           : planner.flat_destination(candidate);
        items.push_back({candidate.source_path, planner.staged_path(rel), candidate.source_folder,
                         candidate.rel_path});
    }
    return CopyPlan{std::move(run_id), path_text(output), path_text(staging), std::move(items)};
}

}  // namespace quelvar
