#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/copy/copy_plan.hpp"
#include "core/copy/plan_paths.hpp"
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
        for (const std::string& rel : record_paths(run_id)) used_relpaths_.insert(to_lower(rel));
    }

    std::string preserve_destination(const Candidate& candidate) {
        std::string rel = candidate.source_folder;
        rel.push_back('/');
        rel.append(candidate.rel_path);
        check_components(rel);
        std::string key = to_lower(rel);
        if (used_relpaths_.contains(key)) {
            std::tie(rel, key) = first_free(rel, [](const std::string&) { return false; });
        }
        used_relpaths_.insert(std::move(key));
        return rel;
    }

    std::string flat_destination(const Candidate& candidate) {
        const std::string base = path_text(to_path(candidate.source_path).filename());
        check_components(base);
        std::string name = next_available_flat_name(base);
        std::string key = to_lower(name);
        if (used_relpaths_.contains(key)) {
            std::tie(name, key) = first_free(name, [this](const std::string& numbered) {
                return entry_exists(output_prefix_ + numbered);
            });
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

    // The first name of `base`, then base numbered 1, 2, …, that no entry of the output
    // folder has.
    std::string next_available_flat_name(const std::string& base) const {
        if (!entry_exists(output_prefix_ + base)) return base;
        const NumberedName numbered(base);
        for (std::uint64_t i = 1;; ++i) {
            std::string name = numbered(i);
            if (!entry_exists(output_prefix_ + name)) return name;
        }
    }

    // The first "{stem}_{k}{suffix}" of `rel` that is neither planned already nor `taken`;
    // returns it with its key. A numbering sequence resumes where it stopped last time: the
    // numbers before were planned or taken, and planned names stay planned, so a run of
    // many equal names costs a test per name rather than per pair.
    template <typename Taken>
    std::pair<std::string, std::string> first_free(const std::string& rel, const Taken& taken) {
        NumberedName numbered(rel);
        std::uint64_t& k = next_number_.try_emplace(numbered.sequence_key(), 1).first->second;
        for (;; ++k) {
            std::string name = numbered(k);
            std::string key = to_lower(name);
            if (!used_relpaths_.contains(key) && !taken(name))
                return {std::move(name), std::move(key)};
        }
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
