#include "core/scan/held_copies.hpp"

#include <system_error>
#include <utility>

#include "core/paths.hpp"
#include "core/platform/entries.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/platform.hpp"
#include "core/record/earlier_manifests.hpp"
#include "core/run_layout.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// True when `copy`, a path read from a manifest, names a file of the output folder's own:
// strictly inside it, through plain names only (no "..", nothing doubled), and not in the
// records or a staging folder, which hold the tool's files, never a copy.
bool lies_in_output(std::string_view copy, const std::string& output) {
    if (output.empty()) return false;
    // A root such as E:\ ends with its separator; any other folder is followed by one.
    const std::size_t rest_start = output.size() + (is_path_separator(output.back()) ? 0 : 1);
    if (copy.size() <= rest_start || !is_path_separator(copy[rest_start - 1])) return false;
    if (!same_path(to_path(copy.substr(0, output.size())), to_path(output))) return false;
    const std::string_view rest = copy.substr(rest_start);
    std::size_t start = 0;
    bool first = true;
    while (start <= rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && !is_path_separator(rest[end])) ++end;
        const std::string_view name = rest.substr(start, end - start);
        if (!is_plain_component(name)) return false;
        if (first && (name == STATE_FOLDER_NAME || name.starts_with(STAGING_PREFIX))) return false;
        first = false;
        start = end + 1;
    }
    return true;
}

// True when `copy` is a file, not a link, with the size and time `source` has.
bool is_copy_with(std::string_view copy, const platform::FileStatus& source) {
    std::error_code unknown;
    if (platform::entry_type(to_path(copy), unknown) != platform::EntryType::other) return false;
    const platform::FileStatus status = platform::file_status(std::string(copy));
    return status.size == source.size && status.mtime_ns == source.mtime_ns;
}

}  // namespace

HeldCopies find_held_copies(const fs::path& output_dir, const std::vector<Candidate>& candidates,
                            const StopPredicate& should_stop) {
    const RecordedCopies recorded = read_recorded_copies(earlier_manifests(output_dir), candidates);
    HeldCopies held;
    held.unreadable_manifests = recorded.unreadable_manifests;
    if (recorded.copies.empty()) return held;

    // Each candidate's rows, the last read first: the newest run's copy is the one to name.
    std::vector<std::uint32_t> last_row(candidates.size(), NO_INDEX);
    std::vector<std::uint32_t> earlier_row(recorded.copies.size(), NO_INDEX);
    for (std::uint32_t row = 0; row < recorded.copies.size(); ++row) {
        std::uint32_t& last = last_row[recorded.copies[row].candidate];
        earlier_row[row] = last;
        last = row;
    }
    const std::string output = path_text(output_dir);
    std::uint32_t checked = 0;
    for (std::uint32_t candidate = 0; candidate < candidates.size(); ++candidate) {
        if (last_row[candidate] == NO_INDEX) continue;
        // Each check reads two or three statuses: a network share takes its time over many.
        if (checked++ % 1024 == 0 && should_stop && should_stop()) throw CancelledError();
        const std::string& source_path = candidates[candidate].source_path;
        const platform::FileStatus source = platform::file_status(source_path);
        if (source.mtime_ns == 0) continue;  // unreadable: nothing to compare a copy with
        for (std::uint32_t row = last_row[candidate]; row != NO_INDEX; row = earlier_row[row]) {
            const std::string_view copy = recorded.copies[row].dest_path;
            if (lies_in_output(copy, output) && !same_path(to_path(copy), to_path(source_path)) &&
                is_copy_with(copy, source)) {
                held.copies.push_back({candidate, std::string(copy)});
                break;
            }
        }
    }
    return held;
}

DiffResult without_held_copies(DiffResult diff, const HeldCopies& held) {
    if (held.copies.empty()) return diff;
    std::vector<Candidate> kept;
    kept.reserve(diff.candidates.size() - held.copies.size());
    auto next_held = held.copies.begin();
    for (std::size_t i = 0; i < diff.candidates.size(); ++i) {
        if (next_held != held.copies.end() && next_held->candidate == i) {
            ++next_held;
            continue;
        }
        kept.push_back(std::move(diff.candidates[i]));
    }
    diff.candidates = std::move(kept);
    return diff;
}

DiffExplanation with_held_copies(DiffExplanation explanation, const HeldCopies& held) {
    if (held.copies.empty()) return explanation;
    // Each candidate's new index, or its copy's index with the top bit set.
    constexpr std::uint32_t HELD = 0x8000'0000U;
    std::uint32_t candidates = 0;
    for (const ExplainedFile& file : explanation.files) {
        if (file.copied()) ++candidates;
    }
    std::vector<std::uint32_t> renumbered(candidates, NO_INDEX);
    auto next_held = held.copies.begin();
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < candidates; ++i) {
        if (next_held != held.copies.end() && next_held->candidate == i) {
            renumbered[i] = HELD | static_cast<std::uint32_t>(explanation.held_copies.size());
            explanation.held_copies.push_back(next_held->path);
            ++next_held;
        } else {
            renumbered[i] = kept++;
        }
    }
    for (ExplainedFile& file : explanation.files) {
        if (!file.copied() || file.candidate() >= renumbered.size()) continue;
        const std::uint32_t to = renumbered[file.candidate()];
        if ((to & HELD) != 0) {
            file.reason = SkipReason::already_in_output;
            file.deciding_folder = NO_INDEX;
            file.detail = to & ~HELD;
        } else {
            file.detail = to;
        }
    }
    return explanation;
}

}  // namespace quelvar
